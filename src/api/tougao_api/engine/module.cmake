scrivora_module(tougao_api_engine
  SOURCES
    clear_cache_files.cpp clear_cache_files.h
    final_dot_gate.cpp final_dot_gate.h
    first_channel.cpp first_channel.h
    letter.cpp letter.h
    mail_sender.cpp mail_sender.h
    pacing_gate.cpp pacing_gate.h
    process_state.cpp process_state.h
    run_start.cpp run_start.h
    stop_sold.cpp stop_sold.h
    submission_turn.cpp submission_turn.h
    turn_failures.cpp turn_failures.h
    turn_view.cpp turn_view.h
    worker.cpp worker.h
  LINKS scrivora_tougao_api_mailbox)
