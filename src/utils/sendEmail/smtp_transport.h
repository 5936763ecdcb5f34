// A byte stream to a mail server in place of the TLS socket: what the
// session writes goes to the peer as it stands, what the peer answers comes
// back in pieces of any size. The program always talks TLS (tls_stream.h);
// a stream of this kind is given through the environment (smtp_transport)
// by a harness that plays the mail server in memory, so that the session's
// reply handling is exercised on every byte order and fault the harness can
// make, without a socket or a certificate.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "utils/result.h"

struct SmtpRoute;

class SmtpTransport {
public:
    virtual ~SmtpTransport() = default;

    enum class ReadStatus {
        Data,      // at least one byte was appended
        TimedOut,  // nothing came within the wait
        Closed,    // the peer closed its side
        Reset,     // the connection broke
    };

    // Opens the stream to `route`, or says why it could not be opened.
    virtual Status connect(const SmtpRoute& route) = 0;
    // Hands over every byte; false when the peer has closed or reset the stream.
    virtual bool write(std::string_view bytes) = 0;
    // Waits at most `wait` for bytes and appends what came to `out`.
    virtual ReadStatus read(std::string& out, std::chrono::milliseconds wait) = 0;
    // Bytes of the peer that have not been read yet.
    virtual bool bytes_waiting() const = 0;
    // Ends the stream; further writes fail and reads answer Closed.
    virtual void close() = 0;
    // This side's address as an address literal ("[127.0.0.1]").
    virtual std::string local_address_literal() const = 0;
};
