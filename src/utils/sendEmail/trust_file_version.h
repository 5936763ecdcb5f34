// Which version of a trust file a TLS setting was made from, so that the
// setting is made once per version and again when the file changes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

struct TrustFileVersion {
    std::filesystem::file_time_type modified{};
    std::uintmax_t size = 0;

    bool operator==(const TrustFileVersion&) const = default;
};

// The file's version now (an empty name has one, the system's store), or
// nothing when the file cannot be looked at: a setting made then is not kept.
std::optional<TrustFileVersion> trust_file_version(const std::string& ca_file);
