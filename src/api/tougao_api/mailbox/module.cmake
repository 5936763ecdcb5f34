scrivora_module(tougao_api_mailbox
  SOURCES
    mailbox_mail_effects.cpp mailbox_mail_effects.h
    mailbox_watch.cpp mailbox_watch.h
    mailbox_watch_consent.cpp mailbox_watch_consent.h
  LINKS scrivora_tougao_api_records scrivora_read_email scrivora_incoming_mail)
