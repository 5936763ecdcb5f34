#include "api/tougao_api/service/service_endpoint.h"

ServiceEndpoint service_endpoint() { return environment()->service; }
