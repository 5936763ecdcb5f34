# The executable's icon and identity on Windows and macOS. Written for those
# builds; the Linux build does not read this part.

if(WIN32)
  # A desktop program: no console window beside the main window.
  set_target_properties(scrivora-client PROPERTIES WIN32_EXECUTABLE TRUE)
  set(SCRIVORA_ICO_FILE "${PROJECT_SOURCE_DIR}/resources/icon.ico")
  configure_file(packaging/windows/scrivora-client.rc.in "${CMAKE_CURRENT_BINARY_DIR}/scrivora-client.rc" @ONLY)
  target_sources(scrivora-client PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/scrivora-client.rc")
endif()

if(APPLE)
  set(SCRIVORA_ICNS_FILE "${PROJECT_SOURCE_DIR}/resources/icon.icns")
  set_source_files_properties("${SCRIVORA_ICNS_FILE}" PROPERTIES MACOSX_PACKAGE_LOCATION Resources)
  target_sources(scrivora-client PRIVATE "${SCRIVORA_ICNS_FILE}")
  set_target_properties(scrivora-client PROPERTIES
    MACOSX_BUNDLE TRUE
    MACOSX_BUNDLE_BUNDLE_NAME "Scrivora Client"
    MACOSX_BUNDLE_GUI_IDENTIFIER "com.scrivora.Client"
    MACOSX_BUNDLE_ICON_FILE "icon.icns"
    MACOSX_BUNDLE_SHORT_VERSION_STRING "${PROJECT_VERSION}"
    MACOSX_BUNDLE_BUNDLE_VERSION "${PROJECT_VERSION}"
    MACOSX_BUNDLE_COPYRIGHT "Scrivora")
endif()
