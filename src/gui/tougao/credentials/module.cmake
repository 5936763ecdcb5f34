scrivora_module(gui_credentials
  SOURCES
    blocking_job.cpp blocking_job.h
    credential_form.cpp credential_form.h
    credential_store.h
    form_storage.cpp form_storage.h
    form_values_check.cpp form_values_check.h
    keychain_credential_store.cpp keychain_credential_store.h
  LINKS scrivora_gui_widgets qt6keychain)
