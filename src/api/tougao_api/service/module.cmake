scrivora_module(tougao_api_service
  SOURCES
    curl_library.cpp curl_library.h
    form_values.h
    http_client.cpp http_client.h
    plan_row.cpp plan_row.h
    query_tougao_plan.cpp query_tougao_plan.h
    request_bodies.cpp request_bodies.h
    service_endpoint.cpp service_endpoint.h
    service_request.cpp service_request.h
  LINKS scrivora_tougao_service scrivora_send_email)
# libcurl is loaded at its first use where it can be (cmake/CurlAtFirstUse.cmake).
scrivora_use_curl(scrivora_tougao_api_service)
