# The images the window shows at start (the window icon in its six sizes,
# the title bar's logo), prepared when the program is built rather than at
# every start: decoded, scaled with the logo's Lanczos filter where they are
# shown at another size, and added to the resources as raw RGBA bytes,
# uncompressed (src/gui/common/prepared_image.h reads them). The build step
# is a small program of Qt's image reader and the program's own filter
# (src/gui/prepare_image.cpp), so the pixels are the ones the start made.
#
# scrivora_prepare_images(<target> <resource name> IMAGES <image>@<width>x<height>...)
# prepares each <image> (a path under resources/, as the resources name it)
# at that size into the resources of <target>, under :/prepared/.

function(scrivora_prepare_images target resource_name)
  cmake_parse_arguments(PARSE_ARGV 2 prepare "" "" "IMAGES")
  set(base "${CMAKE_CURRENT_BINARY_DIR}/prepared")
  set(outputs "")
  foreach(entry IN LISTS prepare_IMAGES)
    if(NOT entry MATCHES "^(.+)@([1-9][0-9]*)x([1-9][0-9]*)$")
      message(FATAL_ERROR "scrivora_prepare_images: \"${entry}\" is not <image>@<width>x<height>")
    endif()
    set(image "${CMAKE_MATCH_1}")
    set(width "${CMAKE_MATCH_2}")
    set(height "${CMAKE_MATCH_3}")
    # The name prepared_image_path() gives it.
    set(output "${base}/${image}.${width}x${height}.rgba")
    get_filename_component(folder "${output}" DIRECTORY)
    add_custom_command(
      OUTPUT "${output}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${folder}"
      COMMAND scrivora_prepare_image "${PROJECT_SOURCE_DIR}/resources/${image}" ${width} ${height} "${output}"
      DEPENDS "${PROJECT_SOURCE_DIR}/resources/${image}" scrivora_prepare_image
      COMMENT "Preparing ${image} at ${width}x${height}"
      VERBATIM)
    list(APPEND outputs "${output}")
  endforeach()
  qt_add_resources(${target} "${resource_name}" PREFIX "/prepared" BASE "${base}" FILES ${outputs}
    OPTIONS --no-compress)
endfunction()
