scrivora_module(gui_tougao
  SOURCES
    accessible_activity_log.cpp accessible_activity_log.h
    activity_log_keys.cpp activity_log_keys.h
    activity_log_text.cpp activity_log_text.h
    activity_log_view.cpp activity_log_view.h
    after_first_paint.cpp after_first_paint.h
    blocking_job.cpp blocking_job.h
    browser.cpp browser.h
    closing.cpp
    credential_form.cpp credential_form.h
    credential_store.h
    flat_scrollbar.cpp flat_scrollbar.h
    form_storage.cpp form_storage.h
    form_values_check.cpp form_values_check.h
    keychain_credential_store.cpp keychain_credential_store.h
    lanczos_scale.cpp lanczos_scale.h
    link_label.cpp link_label.h
    log_paragraphs.cpp log_paragraphs.h
    operations_column.cpp
    plan_cell_delegate.cpp plan_cell_delegate.h
    plan_status_actions.cpp
    plan_table.cpp plan_table.h
    plan_table_events.cpp plan_table_events.h
    plan_table_model.cpp plan_table_model.h
    resume_action.cpp
    start_action.cpp
    submission_history_action.cpp
    submission_history_window.cpp submission_history_window.h
    title_bar.cpp title_bar.h
    tougao_window.cpp tougao_window.h
    verdict_wait_dialog.cpp verdict_wait_dialog.h
    window_host.cpp window_host.h
  LINKS scrivora_select_file scrivora_gui_desktop qt6keychain)
# The logo of the title bar ships inside the binary.
qt_add_resources(scrivora_gui_tougao "scrivora_images" PREFIX "/" BASE "${PROJECT_SOURCE_DIR}/resources" FILES
  "${PROJECT_SOURCE_DIR}/resources/images/logo.png")
# And scaled to the title bar's 118 × 56 box, for the start (cmake/PreparedImages.cmake).
scrivora_prepare_images(scrivora_gui_tougao "scrivora_prepared_logo" IMAGES "images/logo.png@118x56")
