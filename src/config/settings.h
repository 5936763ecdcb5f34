// The program's settings. They are fixed when the program is built: nothing
// here is read from the command line, the environment or a file.
#pragma once

#include <string>
#include <vector>

extern const char* const BASE_API_URL;
extern const char* const APP_ENV;
// The program's version, from the project's version in the build: 108 for
// 1.0.8, sent to the service as "ver"; VERSION_TEXT is "1.0.8".
extern const int VERSION;
extern const char* const VERSION_TEXT;
extern const char* const HOME_PAGE_URL;
extern const char* const AUTH_CODE_HELP_URL;

// PEM file of the only certificate authority trusted for the service and the
// mail servers; empty means the system's trusted roots.
extern const char* const TRUSTED_CA_FILE;
// The port of every SMTP server, spoken with implicit TLS.
extern const int SMTP_PORT;
// The port of every IMAP server, spoken with implicit TLS.
extern const int IMAP_PORT;
// The credential-store entry's service name under which the code is kept.
extern const char* const KEYRING_SERVICE;

// One row of the mail-domain table: the sender's mail domain and the SMTP host
// that serves it (on SMTP_PORT with implicit TLS).
struct SmtpServerRow {
    std::string domain;
    std::string host;
};

// The three rows in order: QQ Mail, 163 Mail, the operator's own domain.
// The form and the login check accept only the first two.
const std::vector<SmtpServerRow>& smtp_servers();

// Splits "domain=host"; a value without "=" gives an empty host.
SmtpServerRow parse_smtp_server_row(const std::string& setting);

// The IMAP hosts of the mailboxes whose incoming mail the program reads:
// QQ Mail, then 163 Mail, each "domain=host" like the SMTP rows.
const std::vector<SmtpServerRow>& imap_servers();
