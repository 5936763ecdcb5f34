// Where the service's requests go. One setting for the whole process: the
// compiled-in BASE_API_URL with the system's certificate authorities (or
// only TRUSTED_CA_FILE, when the build names one) and a 15-second time-out,
// unless a test points the client at its own server.
#pragma once

#include <chrono>
#include <optional>
#include <string>

struct ServiceEndpoint {
    std::string base_url;                      // scheme and host (and port), no trailing "/"
    std::string ca_file;                       // empty: trust the system's certificate authorities
    std::chrono::milliseconds timeout{15000};  // for the whole request
};

ServiceEndpoint default_service_endpoint();

// The endpoint in force now; safe to call from any thread.
ServiceEndpoint service_endpoint();

// Points every later request at `endpoint`, or back at the compiled-in one
// when it is nothing. Answers the setting it replaced, for restoring it.
std::optional<ServiceEndpoint> set_service_endpoint_for_tests(std::optional<ServiceEndpoint> endpoint);
