# The module libraries, bottom floor first (cmake/ScrivoraModules.cmake), and
# the program. Included by the top-level CMakeLists.txt, not added as a
# subdirectory: every target then belongs to the top of the build folder,
# where Make and Ninja alike run the compiler, so the command lines are the
# same in both builds and the compiler cache serves one from the other.

# The build step that prepares the window's images (cmake/PreparedImages.cmake).
# It runs on the build machine and is not installed.
add_executable(scrivora_prepare_image "${CMAKE_CURRENT_LIST_DIR}/gui/prepare_image.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/gui/tougao/widgets/lanczos_scale.cpp" "${CMAKE_CURRENT_LIST_DIR}/gui/tougao/widgets/lanczos_scale.h")
target_include_directories(scrivora_prepare_image PRIVATE "${CMAKE_CURRENT_LIST_DIR}")
target_link_libraries(scrivora_prepare_image PRIVATE Qt6::Gui)
set_target_properties(scrivora_prepare_image PROPERTIES AUTOMOC OFF)

include(${CMAKE_CURRENT_LIST_DIR}/utils/module.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/config/module.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/utils/incomingMail/module.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/extension/module.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/utils/fileUtils/module.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/utils/sendEmail/module.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/utils/readEmail/module.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/services/tougao_service/module.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/api/tougao_api/service/module.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/api/tougao_api/run/module.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/api/tougao_api/records/module.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/api/tougao_api/mailbox/module.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/api/tougao_api/engine/module.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/process/module.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/gui/common/module.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/gui/desktop/module.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/gui/select_file/module.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/gui/tougao/widgets/module.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/gui/tougao/activity_log/module.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/gui/tougao/credentials/module.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/gui/tougao/window/module.cmake)

# Everything below the window (no Widgets), and the window with all of it:
# what tests, benchmarks and tools link.
add_library(scrivora_core INTERFACE)
target_link_libraries(scrivora_core INTERFACE scrivora_tougao_api_engine scrivora_incoming_mail scrivora_read_email)
add_library(scrivora_gui INTERFACE)
target_link_libraries(scrivora_gui INTERFACE scrivora_gui_window)

add_executable(scrivora-client "${CMAKE_CURRENT_LIST_DIR}/main.cpp")
target_link_libraries(scrivora-client PRIVATE scrivora_gui_window scrivora_process)
scrivora_apply_debian_build_flags(scrivora-client)
