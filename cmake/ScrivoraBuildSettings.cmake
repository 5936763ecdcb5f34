# Checks of the compiled-in settings, made at configure time so that a build
# that would talk to the service in the clear is never made.
function(scrivora_check_base_api_url url)
  if(NOT url MATCHES "^https://.")
    message(FATAL_ERROR "SCRIVORA_BASE_API_URL must start with https://, not \"${url}\"")
  endif()
endfunction()
