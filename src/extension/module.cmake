scrivora_module(extension
  SOURCES
    log_text.h
    logger.cpp logger.h
  LINKS scrivora_config Threads::Threads)
