scrivora_module(gui_common
  SOURCES
    message_box.cpp message_box.h
    palette.h
    prepared_image.cpp prepared_image.h
    qt_fonts.h
    styled_panel.cpp styled_panel.h
    wait_cursor.cpp wait_cursor.h
  LINKS scrivora_config Qt6::Widgets)
