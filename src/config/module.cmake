scrivora_module(config
  SOURCES
    environment.cpp environment.h
    fonts.h
    settings.cpp settings.h
  LINKS scrivora_utils)
# Only settings.cpp reads the generated header, so a changed setting
# recompiles that one file.
target_include_directories(scrivora_config PRIVATE "${PROJECT_BINARY_DIR}/generated")
