/*
 * Each call takes the endpoint from the current environment; nothing is cached here.
 */
#include "api/tougao_api/service_endpoint.h"

ServiceEndpoint service_endpoint() { return environment()->service; }
