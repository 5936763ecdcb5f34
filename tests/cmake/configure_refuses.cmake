# Configures the whole project into an empty folder with the given settings
# and prints "REFUSED: <CMake's message>" when the configure stops, or
# "CONFIGURED" when it goes through:
#   cmake -DSOURCE_DIR=<checkout> -DBINARY_DIR=<scratch folder>
#         -DARGUMENTS=-DA=1,-DB=2 -P configure_refuses.cmake
# (the arguments separated by commas).
string(REPLACE "," ";" arguments "${ARGUMENTS}")
file(REMOVE_RECURSE "${BINARY_DIR}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${BINARY_DIR}" ${arguments}
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output
  RESULT_VARIABLE status)
file(REMOVE_RECURSE "${BINARY_DIR}")
string(REGEX REPLACE "[ \n]+" " " output "${output}")
if(status EQUAL 0)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "CONFIGURED: ${output}")
else()
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "REFUSED: ${output}")
endif()
