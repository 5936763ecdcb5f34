scrivora_module(gui_widgets
  SOURCES
    after_first_paint.cpp after_first_paint.h
    browser.cpp browser.h
    flat_scrollbar.cpp flat_scrollbar.h
    lanczos_scale.cpp lanczos_scale.h
    link_label.cpp link_label.h
    plan_cell_delegate.cpp plan_cell_delegate.h
    plan_table.cpp plan_table.h
    plan_table_model.cpp plan_table_model.h
    title_bar.cpp title_bar.h
  LINKS scrivora_gui_common scrivora_tougao_api_service)
# The logo of the title bar ships inside the binary.
qt_add_resources(scrivora_gui_widgets "scrivora_images" PREFIX "/" BASE "${PROJECT_SOURCE_DIR}/resources" FILES
  "${PROJECT_SOURCE_DIR}/resources/images/logo.png")
# And scaled to the title bar's 118 × 56 box, for the start (cmake/PreparedImages.cmake).
scrivora_prepare_images(scrivora_gui_widgets "scrivora_prepared_logo" IMAGES "images/logo.png@118x56")
