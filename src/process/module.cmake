# What the program sets up for its process before anything else runs.
scrivora_module(process
  SOURCES
    broken_pipe.cpp broken_pipe.h
    core_dumps.cpp core_dumps.h
  LINKS scrivora_utils)
