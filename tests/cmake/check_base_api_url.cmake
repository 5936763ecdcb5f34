# Runs the configure-time check of SCRIVORA_BASE_API_URL on one value:
#   cmake -DSCRIVORA_BASE_API_URL=<url> -P check_base_api_url.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ScrivoraBuildSettings.cmake)
scrivora_check_base_api_url("${SCRIVORA_BASE_API_URL}")
