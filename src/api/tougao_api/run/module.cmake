scrivora_module(tougao_api_run
  SOURCES
    day_book.cpp day_book.h
    run_progress.h
    run_state.cpp run_state.h
    stop_signal.cpp stop_signal.h
    tougao_clock.cpp tougao_clock.h
    tougao_host.cpp tougao_host.h
    turn_checkpoints.cpp turn_checkpoints.h
  LINKS scrivora_tougao_api_service)
