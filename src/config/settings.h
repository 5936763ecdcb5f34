// The program's settings. They are fixed when the program is built: nothing
// here is read from the command line, the environment or a file.
#pragma once

#include <string>
#include <vector>

#include "build_settings.h"

inline constexpr const char* BASE_API_URL = build_settings::base_api_url;
inline constexpr const char* APP_ENV = build_settings::app_env;
inline constexpr int VERSION = 108;
inline constexpr const char* HOME_PAGE_URL = build_settings::home_page_url;
inline constexpr const char* AUTH_CODE_HELP_URL = build_settings::auth_code_help_url;

// One row of the mail-domain table: the sender's mail domain and the SMTP host
// that serves it (always on port 465 with implicit TLS).
struct SmtpServerRow {
    std::string domain;
    std::string host;
};

// The three rows in order: QQ Mail, 163 Mail, the operator's own domain.
// The form and the login check accept only the first two.
const std::vector<SmtpServerRow>& smtp_servers();

// Splits "domain=host"; a value without "=" gives an empty host.
SmtpServerRow parse_smtp_server_row(const std::string& setting);
