scrivora_module(send_email
  SOURCES
    email_params.h
    host_lookup.cpp host_lookup.h
    mail_address.cpp mail_address.h
    mail_failure_class.cpp mail_failure_class.h
    message_identity.cpp message_identity.h
    mime_encoding.cpp mime_encoding.h
    mime_message.cpp mime_message.h
    send_email.cpp send_email.h
    send_outcome.cpp send_outcome.h
    smtp_auth.cpp smtp_auth.h
    smtp_client.cpp smtp_client.h smtp_client_transport.cpp
    smtp_transport.h
    smtp_failure.h
    smtp_protocol.cpp smtp_protocol.h
    smtp_route.cpp smtp_route.h
    socket_waits.cpp socket_waits.h
    tls_client_config.cpp tls_client_config.h
    tls_client_context.cpp tls_client_context.h
    tls_host_name.cpp tls_host_name.h
    tls_stream.cpp tls_stream.h
    trust_file_version.cpp trust_file_version.h
    work_file.cpp work_file.h
  LINKS scrivora_file_utils Qt6::Network OpenSSL::SSL OpenSSL::Crypto)
