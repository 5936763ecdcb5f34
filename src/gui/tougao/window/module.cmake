scrivora_module(gui_window
  SOURCES
    closing.cpp
    operations_column.cpp
    plan_status_actions.cpp
    plan_table_events.cpp plan_table_events.h
    resume_action.cpp
    start_action.cpp
    submission_history_action.cpp
    submission_history_window.cpp submission_history_window.h
    tougao_window.cpp tougao_window.h
    verdict_wait_dialog.cpp verdict_wait_dialog.h
    window_host.cpp window_host.h
  LINKS scrivora_gui_activity_log scrivora_gui_credentials scrivora_select_file scrivora_gui_desktop)
