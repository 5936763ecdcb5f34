#include "api/tougao_api/run/tougao_host.h"

void update_host_logs(const std::shared_ptr<TougaoHost>& host, const std::string& message)
{
    update_logs(host ? host->log_path() : nullptr, message);
}
