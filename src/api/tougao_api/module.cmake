scrivora_module(tougao_api
  SOURCES
    clear_cache_files.cpp clear_cache_files.h
    curl_library.cpp curl_library.h
    day_book.cpp day_book.h
    final_dot_gate.cpp final_dot_gate.h
    first_channel.cpp first_channel.h
    form_values.h
    http_client.cpp http_client.h
    kept_aside_announcement.cpp kept_aside_announcement.h
    letter.cpp letter.h
    mail_records_keepable.cpp mail_records_keepable.h
    mail_sender.cpp mail_sender.h
    mailbox_mail_effects.cpp mailbox_mail_effects.h
    mailbox_watch.cpp mailbox_watch.h
    mailbox_watch_consent.cpp mailbox_watch_consent.h
    pacing_gate.cpp pacing_gate.h
    plan_row.cpp plan_row.h
    process_state.cpp process_state.h
    query_tougao_plan.cpp query_tougao_plan.h
    request_bodies.cpp request_bodies.h
    run_progress.h
    run_start.cpp run_start.h
    run_state.cpp run_state.h
    send_record_outbox.cpp send_record_outbox.h
    sent_ledger.cpp sent_ledger.h
    sent_mail_guard.cpp sent_mail_guard.h
    service_endpoint.cpp service_endpoint.h
    service_request.cpp service_request.h
    stop_signal.cpp stop_signal.h
    stop_sold.cpp stop_sold.h
    submission_history.cpp submission_history.h
    submission_turn.cpp submission_turn.h
    tougao_clock.cpp tougao_clock.h
    tougao_host.cpp tougao_host.h
    turn_checkpoints.cpp turn_checkpoints.h
    turn_failures.cpp turn_failures.h
    turn_view.cpp turn_view.h
    unknown_outcome_resolution.cpp unknown_outcome_resolution.h
    worker.cpp worker.h
  LINKS scrivora_tougao_service scrivora_send_email scrivora_read_email scrivora_incoming_mail)
# libcurl is loaded at its first use where it can be (cmake/CurlAtFirstUse.cmake).
scrivora_use_curl(scrivora_tougao_api)
