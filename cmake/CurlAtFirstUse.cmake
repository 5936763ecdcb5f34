# libcurl is loaded when the program's first request needs it, not linked
# (src/api/tougao_api/service/curl_library.cpp): libcurl and the TLS, Kerberos, LDAP
# and SSH libraries below it took a good part of the program's start-up,
# before a window that needs none of them could paint. The program loads it
# by the soname of the library the build would have linked, read here, so
# that the dynamic loader finds the same library in the same places.
#
#   SCRIVORA_CURL_SONAME        that soname; empty where the library has none
#                               to read (not ELF): the program links libcurl
#   SCRIVORA_CURL_LIBRARY_FILE  the library's file, whose package the Debian
#                               package depends on (cmake/InstallAndPackage.cmake)

set(SCRIVORA_CURL_SONAME "")
set(SCRIVORA_CURL_LIBRARY_FILE "")
if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF" AND CMAKE_OBJDUMP)
  get_target_property(curl_file CURL::libcurl IMPORTED_LOCATION)
  if(NOT curl_file)
    get_target_property(curl_configurations CURL::libcurl IMPORTED_CONFIGURATIONS)
    foreach(configuration IN LISTS curl_configurations)
      get_target_property(curl_file CURL::libcurl IMPORTED_LOCATION_${configuration})
      if(curl_file)
        break()
      endif()
    endforeach()
  endif()
  if(curl_file)
    file(REAL_PATH "${curl_file}" curl_file)
    execute_process(
      COMMAND "${CMAKE_OBJDUMP}" -p "${curl_file}"
      OUTPUT_VARIABLE curl_headers
      ERROR_QUIET
      RESULT_VARIABLE status)
    if(status EQUAL 0 AND curl_headers MATCHES "\n *SONAME +([^\n ]+)")
      set(SCRIVORA_CURL_SONAME "${CMAKE_MATCH_1}")
      set(SCRIVORA_CURL_LIBRARY_FILE "${curl_file}")
    endif()
  endif()
endif()
if(SCRIVORA_CURL_SONAME)
  message(STATUS "libcurl is loaded at its first use: ${SCRIVORA_CURL_SONAME} (${SCRIVORA_CURL_LIBRARY_FILE})")
else()
  message(STATUS "libcurl is linked: no soname found to load it by")
endif()

# What compiles and links against libcurl: its headers only when it is
# loaded at first use, the library itself otherwise.
function(scrivora_use_curl target)
  if(SCRIVORA_CURL_SONAME)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:CURL::libcurl,INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE SCRIVORA_CURL_SONAME="${SCRIVORA_CURL_SONAME}")
    target_link_libraries(${target} PUBLIC ${CMAKE_DL_LIBS})
  else()
    target_link_libraries(${target} PUBLIC CURL::libcurl)
  endif()
endfunction()
