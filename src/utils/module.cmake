scrivora_module(utils
  SOURCES
    json.cpp json.h
    json_parse.cpp json_parse.h
    json_text.cpp json_text.h
    local_time.cpp local_time.h
    outcome.h
    random_key.cpp random_key.h
    result.h
    text.cpp text.h
    utf8.cpp utf8.h
  LINKS nlohmann_json::nlohmann_json)
