# Runs one configure-time check of a build setting on one value:
#   cmake -DCHECK=trusted_ca_file -DVALUE=<path> -P check_build_setting.cmake
#   cmake -DCHECK=shipped_settings -DVALUE=<app env> -P check_build_setting.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ScrivoraBuildSettings.cmake)
if(CHECK STREQUAL "trusted_ca_file")
  scrivora_check_trusted_ca_file("${VALUE}")
elseif(CHECK STREQUAL "shipped_settings")
  scrivora_check_shipped_settings("${VALUE}")
else()
  message(FATAL_ERROR "no check named \"${CHECK}\"")
endif()
