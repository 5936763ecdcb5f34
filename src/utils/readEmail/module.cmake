scrivora_module(read_email
  SOURCES
    imap_body_structure.cpp imap_body_structure.h
    imap_client.cpp imap_client.h
    imap_failure.h
    imap_response.cpp imap_response.h
    imap_route.cpp imap_route.h
    imap_text.cpp imap_text.h
    mailbox_folders.cpp mailbox_folders.h
    mailbox_look.cpp mailbox_look.h
    mailbox_session_gate.cpp mailbox_session_gate.h
    mailbox_watch_marks.cpp mailbox_watch_marks.h
  LINKS scrivora_send_email scrivora_file_utils Qt6::Network)
