# Prints the number a project version is sent to the service as:
#   cmake -DVERSION=1.0.8 -P version_number.cmake    ->  VERSION_NUMBER=108
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ScrivoraBuildSettings.cmake)
scrivora_version_number(number "${VERSION}")
execute_process(COMMAND ${CMAKE_COMMAND} -E echo "VERSION_NUMBER=${number}")
