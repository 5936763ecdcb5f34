// Paths travel through the program as UTF-8 text; these convert at the edge
// so Windows gets its wide-character paths right too.
#pragma once

#include <filesystem>
#include <string>

inline std::filesystem::path path_from_utf8(const std::string& text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8_from_path(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
