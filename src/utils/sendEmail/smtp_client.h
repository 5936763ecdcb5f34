// One SMTP session over implicit TLS (tls_stream.h): connect and verify the
// certificate, greet, log in, send one message, quit.
//
// Each step returns the failure that ends the session, or nullopt. After a
// failure call close_after_failure(); after the last step call quit().
// Every wait is limited by the route's time-out: the name look-up,
// connecting and the TLS handshake together, each reply, and each stall
// while sending; the verdict on the final "." by the route's longer
// verdict_timeout. The whole session is limited by its deadline, counted from
// construction, which grows to cover the wait for that verdict. Every failure names the step it happened in and, when a
// reply decided it, that reply's code and text.
//
// A reply that arrives before its command was sent answers nothing this
// side asked: the session is out of step and ends as a protocol error.
//
// The TLS session of a connection that passed every check is kept for the
// next connection to the same host name and port with the same trusted
// authorities, which resumes it; its certificate's names are checked again
// all the same.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/sendEmail/smtp_auth.h"
#include "utils/sendEmail/smtp_failure.h"
#include "utils/sendEmail/smtp_protocol.h"
#include "utils/sendEmail/smtp_route.h"
#include "utils/sendEmail/tls_stream.h"

class SmtpTransport;

class SmtpClient {
public:
    SmtpClient(SmtpRoute route, std::chrono::milliseconds deadline);
    ~SmtpClient();
    SmtpClient(const SmtpClient&) = delete;
    SmtpClient& operator=(const SmtpClient&) = delete;

    // TCP connection, TLS handshake with chain and host-name verification,
    // the 220 greeting, then EHLO (HELO when EHLO is refused).
    std::optional<SmtpFailure> open();

    // SMTP AUTH with the first of CRAM-MD5, PLAIN and LOGIN the server
    // offers, going on to the next only when the server says the one tried
    // is not available or failed for the moment (next_mechanism_may_follow)
    // or it cannot be used; a refused code ends the login.
    std::optional<SmtpFailure> login(std::string_view user, std::string_view password);

    // MAIL FROM (with SIZE= when the server announces SIZE), RCPT TO (one
    // recipient) and DATA. nullopt means the server accepted the message: any
    // 2yz reply to the final ".". `before_final_dot` runs once the whole message
    // but its final "." has been sent, when nothing has gone wrong so far;
    // when it answers false the "." is never sent, so the server cannot take
    // the mail, and the session ends with a failure.
    std::optional<SmtpFailure> send_mail(std::string_view from, std::string_view to, std::string_view message,
                                         const std::function<bool()>& before_final_dot = {});

    // QUIT and close. A reply other than 221 is a failure; a server that
    // closes the connection instead of answering is not.
    std::optional<SmtpFailure> quit();

    // Ends the session after a failure: QUIT when the connection is still in
    // step with the server (without waiting for an answer when it is not),
    // then close. Nothing is reported.
    void close_after_failure();

private:
    std::optional<SmtpFailure> greet();
    // `unusable`: the mechanism could not be used with this server before any
    // of the login was sent (a challenge that is not base64).
    std::optional<SmtpFailure> authenticate(AuthMechanism mechanism, std::string_view user, std::string_view password,
                                            SmtpReply& reply, bool& unusable);
    std::optional<SmtpFailure> command(std::string_view line, SmtpReply& reply);
    std::optional<SmtpFailure> connect_encrypted();
    // A failure of the current step decided by `reply`.
    SmtpFailure refused(const SmtpReply& reply, SmtpFailureKind kind = SmtpFailureKind::Smtp) const;
    // A failure of the current step without a reply that decided it.
    SmtpFailure failed(std::string text, SmtpFailureKind kind = SmtpFailureKind::Smtp) const;
    // Bytes from the server that no command of this side has asked for yet.
    bool reply_waiting_unasked();
    std::optional<SmtpFailure> write_all(std::string_view bytes);
    std::optional<SmtpFailure> read_reply(SmtpReply& reply);
    std::optional<SmtpFailure> read_reply(SmtpReply& reply, std::chrono::milliseconds timeout);
    std::string describe_connect_failure(const TlsStream::OpenFailure& failure) const;
    bool past_deadline() const;
    std::string past_deadline_text() const;
    void close();
    // Keeps the session's TLS ticket for the next connection to this server.
    void keep_tls_session();
    // The same session over the environment's byte stream in place of the
    // socket (smtp_client_transport.cpp): no TLS, every other rule alike.
    std::optional<SmtpFailure> open_transport(std::unique_ptr<SmtpTransport> transport);
    std::optional<SmtpFailure> write_to_transport(std::string_view bytes);
    // Waits up to `timeout` for the reply (the final "."'s verdict waits longer).
    std::optional<SmtpFailure> read_reply_from_transport(SmtpReply& reply, std::chrono::milliseconds timeout);
    void close_transport_after_failure();

    SmtpRoute route_;
    std::chrono::milliseconds deadline_;
    std::chrono::steady_clock::time_point ends_at_;
    std::unique_ptr<TlsStream> stream_;
    std::unique_ptr<SmtpTransport> transport_;  // in place of stream_ when the environment gives one
    ReplyAssembler replies_;
    std::vector<std::string> ehlo_lines_;
    SmtpStage stage_ = SmtpStage::Connect;
    bool in_step_ = false;                             // TLS stands and every reply so far was read whole
    bool in_message_ = false;                          // DATA was answered 354 and the message's reply is not yet read
    bool peer_closed_ = false;                         // the server closed the connection between replies
    bool verified_ = false;                            // the certificate and its names passed every check
    std::shared_ptr<const TlsClientContext> context_;  // the trusted authorities of this connection
};
