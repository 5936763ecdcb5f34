// How a look at the mailbox failed, in the classes that decide what the
// program does next: a refused login is the author's to mend (IMAP off in
// the mailbox's settings, a revoked code, a limited login) and is never
// tried again by itself; a refused certificate is never tried again either;
// everything else may be tried at the next look.
#pragma once

#include <string>

enum class ImapFailureKind {
    LoginRefused,  // the server answered LOGIN with NO: server_text says why
    Tls,           // the handshake failed or the certificate was not trusted or not for the host
    Network,       // the name look-up, connecting, a closed or silent connection, a deadline
    Protocol,      // a response out of place, malformed or past a size bound, a command refused
    Busy,          // another connection to this mailbox is open in this program
    Local,         // this side: a value IMAP cannot carry, the data file
};

struct ImapFailure {
    ImapFailureKind kind = ImapFailureKind::Local;
    // What went wrong, for the diagnostic log: the step and, when a response
    // decided it, that response's status and text. Never holds the code.
    std::string text;
    // The server's own text of a refusal (a NO or BAD), as UTF-8; empty otherwise.
    std::string server_text;
};
