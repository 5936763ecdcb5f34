// How a mail operation failed, in the classes that decide its outcome, and
// where in the exchange it failed.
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

// The step of the exchange a failure happened in. The reply to the final "."
// is a step of its own: once that "." has left, the server may have the mail
// whatever happens next.
enum class SmtpStage {
    Compose,   // before connecting: values, addresses, the work file
    Connect,   // name look-up and TCP
    Tls,       // the handshake and the certificate
    Greeting,  // the server's first reply
    Ehlo,      // EHLO / HELO
    Auth,      // the login
    MailFrom,  // MAIL FROM
    RcptTo,    // RCPT TO
    Data,      // DATA and the message, up to but not including the final "."
    FinalDot,  // the final "." has been sent; its reply is awaited
    Quit,      // after the message was accepted
};

struct SmtpFailure {
    SmtpFailureKind kind = SmtpFailureKind::Other;
    // For a server's refusal: "{code} {reply text}" (code -1 for a reply line
    // without a code); for a refused recipient also the address; otherwise a
    // description of what went wrong.
    std::string text;
    SmtpStage stage = SmtpStage::Compose;
    // The server's reply, when the failure is one: its code (-1 for a line
    // without a code) and its text. 0 when no reply decided the failure
    // (a time-out, a closed connection, a local error).
    int reply_code = 0;
    std::string reply_text;
    // The server's certificate was not trusted or not issued for the host:
    // the connection is not the provider's, whatever answered.
    bool certificate_refused = false;
    // The server offers no login this program can use.
    bool no_login_offered = false;
    // The final "." was kept back because the mail could not be recorded
    // first: nothing went wrong with the server.
    bool held_back = false;
};

// A failure of this side, before or outside any exchange with the server.
inline SmtpFailure local_failure(std::string text)
{
    SmtpFailure failure;
    failure.text = std::move(text);
    return failure;
}

// The connection ended by the server, in the author's words: after the final
// "." the server had the whole mail.
inline std::string connection_closed_text(SmtpStage stage)
{
    return stage == SmtpStage::FinalDot ? "邮件服务器在收到邮件后断开了连接" : "邮件服务器断开了连接";
}

// No reply within `waited` ("10 秒"); `received`: part of one came.
inline std::string no_reply_text(bool received, const std::string& waited)
{
    return "邮件服务器 " + waited + (received ? "内没有答复完整" : "内没有答复");
}
