#include "api/tougao_api/service_endpoint.h"

#include <mutex>
#include <optional>
#include <utility>

#include "config/settings.h"

namespace {

std::mutex endpoint_mutex;
std::optional<ServiceEndpoint> endpoint_override;

}  // namespace

ServiceEndpoint default_service_endpoint()
{
    return ServiceEndpoint{BASE_API_URL, TRUSTED_CA_FILE, std::chrono::seconds(15)};
}

ServiceEndpoint service_endpoint()
{
    std::lock_guard lock(endpoint_mutex);
    return endpoint_override ? *endpoint_override : default_service_endpoint();
}

std::optional<ServiceEndpoint> set_service_endpoint_for_tests(std::optional<ServiceEndpoint> endpoint)
{
    std::lock_guard lock(endpoint_mutex);
    std::swap(endpoint_override, endpoint);
    return endpoint;
}
