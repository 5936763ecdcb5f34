// Where the service's requests go: the environment's endpoint, which is the
// compiled-in BASE_API_URL with the system's certificate authorities (or
// only TRUSTED_CA_FILE, when the build names one) and a 15-second time-out,
// unless a test points the client at its own server.
#pragma once

#include "config/environment.h"

// The endpoint in force now; safe to call from any thread.
ServiceEndpoint service_endpoint();
