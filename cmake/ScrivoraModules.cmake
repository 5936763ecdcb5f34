# One static library per module folder of src/, each linking only the floors
# below it. The floors, bottom up:
#
#   utils               JSON, UTF-8, results, text and time helpers
#   config              compiled-in settings, fonts, the environment
#   extension           the diagnostic log
#   incoming_mail       utils/incomingMail: reading bounces and replies
#   file_utils          utils/fileUtils: the data directory and its files
#   send_email          utils/sendEmail: MIME and SMTP
#   read_email          utils/readEmail: IMAP
#   tougao_service      services/tougao_service: plan cache, registry, activity log
#   tougao_api_service  api/tougao_api/service: the service protocol
#   tougao_api_run      api/tougao_api/run: the run's clock, host, state and day book
#   tougao_api_records  api/tougao_api/records: ledger, outbox and guard of sent mails
#   tougao_api_mailbox  api/tougao_api/mailbox: the watch of the author's mailbox
#   tougao_api_engine   api/tougao_api/engine: run start, worker, turn, reactions
#   gui_common          gui/common: message boxes, cursors, fonts, palette
#   gui_widgets         gui/tougao/widgets: title bar, plan table, links, scroll bars
#   gui_desktop         gui/desktop: the program on the desktop
#   select_file         gui/select_file: the work-file dialog
#   gui_activity_log    gui/tougao/activity_log: the activity log view
#   gui_credentials     gui/tougao/credentials: the mailbox form and the keyring
#   gui_window          gui/tougao/window: the main window and its actions
#   process             process set-up (signals, core dumps), below everything
#
# scrivora_module(<name> SOURCES <files>... LINKS <floors and libraries>...)
# makes the library scrivora_<name> from the files of the folder whose
# module.cmake calls it. Its sources are listed by hand: a new file is added
# to its folder's module.cmake.
#
# The linker checks the floors. With SCRIVORA_LAYER_CHECKS (on by default)
# every library is also linked whole into a small program of its own with
# nothing but the floors it names: a call into a floor above, or into a
# library it does not name, is an undefined reference there and the build
# fails. A static library alone would not show it, since the program links
# every floor anyway.

option(SCRIVORA_LAYER_CHECKS "Link every module library whole against only its own floors" ON)
set(SCRIVORA_LAYER_CHECK_MAIN "${CMAKE_CURRENT_LIST_DIR}/layer_check_main.cpp")
set(SCRIVORA_MODULE_PCH "${CMAKE_CURRENT_LIST_DIR}/module_pch.h")
add_custom_target(layer_checks)

function(scrivora_module name)
  cmake_parse_arguments(PARSE_ARGV 1 module "" "" "SOURCES;LINKS")
  set(target scrivora_${name})
  # Called from the folder's module.cmake: its files are named from there.
  list(TRANSFORM module_SOURCES PREPEND "${CMAKE_CURRENT_LIST_DIR}/")
  add_library(${target} STATIC ${module_SOURCES})
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  if(module_LINKS)
    target_link_libraries(${target} PUBLIC ${module_LINKS})
  endif()
  scrivora_apply_debian_build_flags(${target})
  if(SCRIVORA_SANITIZE OR SCRIVORA_TSAN)
    # One precompiled header for all the libraries, made with the bottom
    # floor's: one of each library's own took as long as a dozen files. Its
    # users must be compiled as it was, and the libraries on Qt are
    # position-independent, so all of them are here.
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    if(target STREQUAL "scrivora_utils")
      target_precompile_headers(${target} PRIVATE "${SCRIVORA_MODULE_PCH}")
    else()
      target_precompile_headers(${target} REUSE_FROM scrivora_utils)
    endif()
  endif()
  if(SCRIVORA_LAYER_CHECKS)
    add_executable(${target}_layer_check "${SCRIVORA_LAYER_CHECK_MAIN}")
    target_link_libraries(${target}_layer_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}>")
    set_target_properties(${target}_layer_check PROPERTIES AUTOMOC OFF)
    add_dependencies(layer_checks ${target}_layer_check)
  endif()
endfunction()
