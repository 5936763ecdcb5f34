scrivora_module(select_file
  SOURCES
    attachment_copy.cpp attachment_copy.h
    dialog_master.h
    chinese_file_details.cpp chinese_file_details.h
    file_dialog.cpp file_dialog.h
    file_selection_look.cpp
    file_selection_window.cpp file_selection_window.h
    wrapping_label.cpp wrapping_label.h
  LINKS scrivora_gui_common scrivora_tougao_api_engine)
