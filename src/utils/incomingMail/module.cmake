scrivora_module(incoming_mail
  SOURCES
    bounce_reason.cpp bounce_reason.h
    bounce_report.cpp bounce_report.h
    fetched_mail.cpp fetched_mail.h
    header_fields.cpp header_fields.h
    incoming_mail.cpp incoming_mail.h
    mail_words.cpp mail_words.h
    sent_copy.cpp sent_copy.h
    sent_mail_match.cpp sent_mail_match.h
    text_decoding.cpp text_decoding.h
  LINKS scrivora_config Qt6::Core)
