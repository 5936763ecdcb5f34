# Checks of the compiled-in settings, made at configure time so that a build
# that would talk to the service in the clear, or trust a file chosen by
# whoever starts the program, is never made.
function(scrivora_check_base_api_url url)
  if(NOT url MATCHES "^https://.")
    message(FATAL_ERROR "SCRIVORA_BASE_API_URL must start with https://, not \"${url}\"")
  endif()
endfunction()

# A relative path would be looked up from the folder the program is started
# in, so whoever chooses that folder would choose the only authority trusted.
# Not IS_ABSOLUTE, which takes "~/…" for absolute: the program expands no "~".
# (The path has forward slashes here: the top level converts it first.)
function(scrivora_check_trusted_ca_file path)
  if(NOT path STREQUAL "" AND NOT path MATCHES "^(/|[A-Za-z]:/)")
    message(FATAL_ERROR "SCRIVORA_TRUSTED_CA_FILE must be empty or an absolute path, not \"${path}\"")
  endif()
endfunction()

# What a build for users (the Debian package) may not carry: the test
# environment's login check that never connects.
function(scrivora_check_shipped_settings app_env)
  if(NOT app_env STREQUAL "pro")
    message(FATAL_ERROR "A shipped build has SCRIVORA_APP_ENV \"pro\", not \"${app_env}\"")
  endif()
endfunction()

# The version number the service is sent ("ver") and the title shows as
# v<major>.<minor>.<patch>: the three parts written one after the other, so
# 1.0.8 is 108. That reading is only unique while minor and patch are single
# digits.
function(scrivora_version_number out version)
  if(NOT version MATCHES "^([1-9][0-9]*)\\.([0-9])\\.([0-9])$")
    message(FATAL_ERROR "The project version must read <major>.<digit>.<digit> (it is sent as one number), not \"${version}\"")
  endif()
  set(${out} "${CMAKE_MATCH_1}${CMAKE_MATCH_2}${CMAKE_MATCH_3}" PARENT_SCOPE)
endfunction()
