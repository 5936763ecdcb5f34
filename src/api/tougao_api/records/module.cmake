scrivora_module(tougao_api_records
  SOURCES
    kept_aside_announcement.cpp kept_aside_announcement.h
    mail_records_keepable.cpp mail_records_keepable.h
    send_record_outbox.cpp send_record_outbox.h
    sent_ledger.cpp sent_ledger.h
    sent_mail_guard.cpp sent_mail_guard.h
    submission_history.cpp submission_history.h
    unknown_outcome_resolution.cpp unknown_outcome_resolution.h
  LINKS scrivora_tougao_api_run)
