// One TLS connection of the SMTP client, on OpenSSL over a non-blocking
// socket: every step waits in poll() for no longer than the deadline it is
// given, so no server, however slow or silent, holds the worker past it.
//
// The handshake sends the host name (SNI), verifies the whole certificate
// chain against the context's trusted authorities and the certificate's
// names against the host (OpenSSL's check, which like Qt's also takes the
// common name; the SMTP client adds its own stricter one), and refuses the
// connection at any error before this side says anything. A session kept
// from an earlier connection is offered for resumption; a resumed session
// carries the certificate it was verified with, whose names are checked
// again here.
#pragma once

#include <QHostAddress>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/sendEmail/tls_client_context.h"
#include "utils/sendEmail/tls_host_name.h"

using SSL = struct ssl_st;
using X509 = struct x509_st;

class TlsStream {
public:
    using Clock = std::chrono::steady_clock;

    enum class Io {
        Done,      // the bytes went, or at least one came
        TimedOut,  // the deadline came first
        Closed,    // the peer closed the connection (or reset it)
        Failed,    // the connection broke otherwise: error() says why
    };

    // Why a connection could not be opened.
    struct OpenFailure {
        enum class Kind {
            Tcp,          // the TCP connection failed: error() says why
            TimedOut,     // the deadline came before TCP or the handshake stood
            Closed,       // the server closed the connection during the handshake
            Handshake,    // the handshake failed for another reason than the certificate
            Certificate,  // the certificate chain or its names did not verify
        };
        Kind kind = Kind::Tcp;
        bool tcp_stood = false;
        std::vector<int> certificate_errors;  // X509_V_ERR_*, for Certificate
    };

    explicit TlsStream(std::shared_ptr<const TlsClientContext> context);
    ~TlsStream();
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    // TCP to `address`:`port`, then the handshake for `host`, offering
    // `session` (may be null) for resumption; all of it before `deadline`.
    std::optional<OpenFailure> open(const QHostAddress& address, int port, const std::string& host,
                                    SSL_SESSION* session, Clock::time_point deadline);

    // Every byte of `bytes`; each stall in between may last `stall`, the
    // whole no longer than `deadline`.
    Io write_all(std::string_view bytes, std::chrono::milliseconds stall, Clock::time_point deadline);
    // At least one byte appended to `out`, waiting no longer than `deadline`.
    Io read(std::string& out, Clock::time_point deadline);
    // Whether the peer has sent bytes this side has not read yet; what has
    // come is taken in without waiting.
    bool bytes_waiting();

    // Says close_notify and closes.
    void shut_down();
    // Drops the connection without a word.
    void abort();

    bool connected() const { return fd_ >= 0 && ssl_ != nullptr && encrypted_; }
    // The errno of the last failure.
    int error() const { return error_; }
    // The server's certificate (owned by the connection), or null.
    X509* peer_certificate() const;
    QHostAddress local_address() const;
    // The newest session of this connection for a later resumption, or
    // null; the caller owns it.
    SSL_SESSION* take_session();

private:
    // Waits for `events` on the socket until `deadline`; false when it came first.
    bool wait_for(short events, Clock::time_point deadline);
    // One non-blocking read into held_; Done, TimedOut (nothing yet), Closed or Failed.
    Io read_some();

    std::shared_ptr<const TlsClientContext> context_;
    TlsConnectionNotes notes_;
    int fd_ = -1;
    SSL* ssl_ = nullptr;
    bool encrypted_ = false;
    int error_ = 0;
    std::string held_;  // bytes read by bytes_waiting() and not yet handed out
};

// The DNS names, IP addresses and common names of `certificate`.
CertificateNames certificate_names(X509* certificate);
