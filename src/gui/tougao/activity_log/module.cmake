scrivora_module(gui_activity_log
  SOURCES
    accessible_activity_log.cpp accessible_activity_log.h
    activity_log_keys.cpp activity_log_keys.h
    activity_log_text.cpp activity_log_text.h
    activity_log_view.cpp activity_log_view.h
    log_paragraphs.cpp log_paragraphs.h
  LINKS scrivora_gui_widgets)
