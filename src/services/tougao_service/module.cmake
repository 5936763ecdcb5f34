scrivora_module(tougao_service
  SOURCES
    activity_log.cpp activity_log.h
    plan_cache.cpp plan_cache.h
    plan_file_registry.cpp plan_file_registry.h
  LINKS scrivora_file_utils)
