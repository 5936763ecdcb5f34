scrivora_module(file_utils
  SOURCES
    app_dirs_manager.cpp app_dirs_manager.h
    atomic_file.cpp atomic_file.h
    data_file_format.cpp data_file_format.h
    instance_lock.cpp instance_lock.h
    journal_file.cpp journal_file.h
    json_list_file.cpp json_list_file.h
    keep_aside.cpp keep_aside.h
    kept_aside_notices.cpp kept_aside_notices.h
    platform_data_home.cpp platform_data_home.h
    private_files.cpp private_files.h
    utf8_path.h
  LINKS scrivora_extension Qt6::Core)
