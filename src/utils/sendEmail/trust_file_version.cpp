/*
 * Takes a trust file's modification time and size as its version; an error in reading either
 * leaves no version at all.
 */
#include "utils/sendEmail/trust_file_version.h"

std::optional<TrustFileVersion> trust_file_version(const std::string& ca_file)
{
    TrustFileVersion version;
    if (ca_file.empty()) return version;
    std::error_code ec;
    version.modified = std::filesystem::last_write_time(ca_file, ec);
    if (!ec) version.size = std::filesystem::file_size(ca_file, ec);
    if (ec) return std::nullopt;
    return version;
}
