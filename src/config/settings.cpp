#include "config/settings.h"

#include "build_settings.h"

const char* const BASE_API_URL = build_settings::base_api_url;
const char* const APP_ENV = build_settings::app_env;
const int VERSION = build_settings::version_number;
const char* const VERSION_TEXT = build_settings::version_text;
const char* const HOME_PAGE_URL = build_settings::home_page_url;
const char* const AUTH_CODE_HELP_URL = build_settings::auth_code_help_url;
const char* const TRUSTED_CA_FILE = build_settings::trusted_ca_file;
const int SMTP_PORT = build_settings::smtp_port;
const int IMAP_PORT = build_settings::imap_port;
const char* const KEYRING_SERVICE = build_settings::keyring_service;

namespace {

// A relative path would be looked up from whatever folder the program is
// started in, so that folder's owner would choose the authority trusted.
// CMake refuses one at configure time; this holds the header to it too.
constexpr bool is_absolute_path(const char* path)
{
    const bool drive_letter = (path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z');
    return path[0] == '/' || (drive_letter && path[1] == ':' && path[2] == '/');
}
static_assert(build_settings::trusted_ca_file[0] == '\0' || is_absolute_path(build_settings::trusted_ca_file),
              "SCRIVORA_TRUSTED_CA_FILE must be empty or an absolute path");

}  // namespace

SmtpServerRow parse_smtp_server_row(const std::string& setting)
{
    const auto eq = setting.find('=');
    if (eq == std::string::npos) {
        return {setting, {}};
    }
    return {setting.substr(0, eq), setting.substr(eq + 1)};
}

const std::vector<SmtpServerRow>& smtp_servers()
{
    static const std::vector<SmtpServerRow> rows{
        parse_smtp_server_row(build_settings::smtp_qq),
        parse_smtp_server_row(build_settings::smtp_163),
        parse_smtp_server_row(build_settings::smtp_corp),
    };
    return rows;
}

const std::vector<SmtpServerRow>& imap_servers()
{
    static const std::vector<SmtpServerRow> rows{
        parse_smtp_server_row(build_settings::imap_qq),
        parse_smtp_server_row(build_settings::imap_163),
    };
    return rows;
}
