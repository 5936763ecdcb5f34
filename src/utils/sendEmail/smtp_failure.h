// How a mail operation failed, in the classes that decide its outcome.
#pragma once

#include <string>

enum class SmtpFailureKind {
    RecipientRefused,       // the server refused the recipient at RCPT TO
    AuthenticationRefused,  // the server refused every login method tried
    Smtp,                   // any other error once the TLS connection stands: a refused
                            // command, a reply out of place, a closed or silent connection
    Other,                  // everything else: name look-up, connecting, the TLS handshake
                            // and certificate, reading the work file, an unusable address
};

struct SmtpFailure {
    SmtpFailureKind kind = SmtpFailureKind::Other;
    // For a server's refusal: "{code} {reply text}" (code -1 for a reply line
    // without a code); for a refused recipient also the address; otherwise a
    // description of what went wrong.
    std::string text;
};
