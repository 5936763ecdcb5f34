/*
 * Runs one TLS connection over a non-blocking socket, with poll doing the waiting so that each
 * wait ends at a deadline. Opening goes from the TCP connect through the handshake to the
 * certificate checks, and a failure part-way leaves its socket and SSL object in place until
 * abort() clears them. Decrypted bytes pass through held_, which read() empties and
 * bytes_waiting() may fill ahead of it. The context's callbacks report into notes_, reached
 * through the connection's app data, which is where open() finds the certificate errors and
 * take_session() the newest session.
 */
#include "utils/sendEmail/tls_stream.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

// A DNS name is matched as OpenSSL does with the common name taken beside
// the subjectAltName (as Qt's check does: the client's own check, which does
// not, follows the handshake and names what the certificate is for), and
// never with a wildcard that is part of a label.
constexpr unsigned kHostFlags = X509_CHECK_FLAG_ALWAYS_CHECK_SUBJECT | X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS;

// Only whether the text parses counts; the parsed bytes are dropped. The answer decides whether
// the certificate is matched by IP entry or by name, and whether SNI is sent.
bool is_address_literal(const std::string& host)
{
    unsigned char bytes[16];
    return ::inet_pton(AF_INET, host.c_str(), bytes) == 1 || ::inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

// The certificate's names speak for `host`.
bool names_cover(X509* cert, const std::string& host)
{
    if (is_address_literal(host)) return X509_check_ip_asc(cert, host.c_str(), 0) == 1;
    return X509_check_host(cert, host.data(), host.size(), kHostFlags, nullptr) == 1;
}

// Rounded up, so 0.3 ms left waits 1 ms instead of spinning on zero-length polls. A deadline
// already past gives 0: a negative number would make poll wait without end.
int poll_ms(TlsStream::Clock::time_point deadline)
{
    using namespace std::chrono;
    const auto left = ceil<milliseconds>(deadline - TlsStream::Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// Fills `out` for connect() and returns the size that belongs to the family chosen; the caller
// takes the socket's family from the same structure.
socklen_t to_sockaddr(const QHostAddress& address, int port, sockaddr_storage& out)
{
    std::memset(&out, 0, sizeof out);
    bool is_v4 = false;
    // An IPv4-mapped IPv6 address converts here too, and is then reached over AF_INET.
    const quint32 v4 = address.toIPv4Address(&is_v4);
    if (is_v4) {
        auto& in = reinterpret_cast<sockaddr_in&>(out);
        in.sin_family = AF_INET;
        in.sin_port = htons(static_cast<uint16_t>(port));
        in.sin_addr.s_addr = htonl(v4);
        return sizeof in;
    }
    auto& in6 = reinterpret_cast<sockaddr_in6&>(out);
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(static_cast<uint16_t>(port));
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    std::memcpy(&in6.sin6_addr, &bytes, sizeof in6.sin6_addr);
    const QString scope = address.scopeId();
    if (!scope.isEmpty()) {
        bool numeric = false;
        const uint index = scope.toUInt(&numeric);
        // The scope may be an interface number or a name such as "eth0"; a name the system does
        // not know gives 0, which is no scope.
        in6.sin6_scope_id = numeric ? index : ::if_nametoindex(scope.toLatin1().constData());
    }
    return sizeof in6;
}

// The socket under OpenSSL, written with MSG_NOSIGNAL: a server that has
// closed its side makes a write fail (EPIPE), never raise SIGPIPE, whatever
// the process does with that signal.
int fd_of(BIO* bio) { return *static_cast<const int*>(BIO_get_data(bio)); }

// An interrupted send is repeated on the spot. A full socket buffer returns -1 with the retry flag
// set, which SSL_get_error turns into SSL_ERROR_WANT_WRITE; without the flag the same -1 counts as
// a failure of the connection.
int bio_write(BIO* bio, const char* bytes, int size)
{
    // A flag left from an earlier call would make a real failure look like a reason to wait.
    BIO_clear_retry_flags(bio);
    ssize_t n = 0;
    do {
        n = ::send(fd_of(bio), bytes, static_cast<size_t>(size), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_write(bio);
    return static_cast<int>(n);
}

int bio_read(BIO* bio, char* bytes, int size)
{
    BIO_clear_retry_flags(bio);
    ssize_t n = 0;
    do {
        n = ::recv(fd_of(bio), bytes, static_cast<size_t>(size), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_read(bio);
    // The peer's end of the stream, for OpenSSL to tell from a failure.
    if (n == 0) BIO_set_flags(bio, BIO_FLAGS_IN_EOF);
    return static_cast<int>(n);
}

// Answers the few requests this socket needs to support; the rest get 0, for not supported.
long bio_ctrl(BIO* bio, int command, long /*number*/, void* pointer)
{
    switch (command) {
    case BIO_C_GET_FD:
        if (pointer != nullptr) *static_cast<int*>(pointer) = fd_of(bio);
        return fd_of(bio);
    case BIO_CTRL_EOF: return BIO_test_flags(bio, BIO_FLAGS_IN_EOF) != 0 ? 1 : 0;
    // Nothing is buffered here, but the answer must be 1: OpenSSL flushes after its handshake
    // messages and takes 0 as a failure.
    case BIO_CTRL_FLUSH: return 1;
    default: return 0;
    }
}

// A BIO on the socket `*fd` (which stays the caller's to close, and outlives
// the BIO), or null.
BIO* socket_bio(int* fd)
{
    // Made once, never freed: every connection's BIO refers to it.
    static BIO_METHOD* const method = [] {
        // The descriptor type lets OpenSSL find this BIO when it is asked for the connection's
        // file descriptor.
        BIO_METHOD* made =
            BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "socket without SIGPIPE");
        if (made != nullptr) {
            BIO_meth_set_write(made, bio_write);
            BIO_meth_set_read(made, bio_read);
            BIO_meth_set_ctrl(made, bio_ctrl);
        }
        return made;
    }();
    if (method == nullptr) return nullptr;
    BIO* bio = BIO_new(method);
    if (bio == nullptr) return nullptr;
    // The BIO keeps the pointer, not the number, so the int must stay at its address for as long
    // as the BIO lives. No destroy callback is set, so freeing the BIO leaves the socket open.
    BIO_set_data(bio, fd);
    // BIO_read and BIO_write refuse a BIO that is not marked as initialised.
    BIO_set_init(bio, 1);
    return bio;
}

// `tcp_stood` tells a failure after the TCP connection was made from one before it.
TlsStream::OpenFailure failure_of(TlsStream::OpenFailure::Kind kind, bool tcp_stood = false,
                                  std::vector<int> certificate_errors = {})
{
    TlsStream::OpenFailure failure;
    failure.kind = kind;
    failure.tcp_stood = tcp_stood;
    failure.certificate_errors = std::move(certificate_errors);
    return failure;
}

}  // namespace

TlsStream::TlsStream(std::shared_ptr<const TlsClientContext> context) : context_(std::move(context)) {}

TlsStream::~TlsStream() { abort(); }

// Returns nothing on success. The one `deadline` covers the TCP connect and the whole handshake
// together, so time spent on the first is gone for the second.
std::optional<TlsStream::OpenFailure> TlsStream::open(const QHostAddress& address, int port, const std::string& host,
                                                      SSL_SESSION* session, Clock::time_point deadline)
{
    using Kind = OpenFailure::Kind;
    // A stream may be opened again: what is left of the connection before is dropped first.
    abort();
    // verify_chain refuses a handshake whenever this list is not empty, so errors of an earlier
    // attempt would fail a good certificate.
    notes_.certificate_errors.clear();
    sockaddr_storage to{};
    const socklen_t to_size = to_sockaddr(address, port, to);
    // Non-blocking, so that connect, handshake, reads and writes return at once and the waiting is
    // left to wait_for().
    fd_ = ::socket(to.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        error_ = errno;
        return failure_of(Kind::Tcp);
    }
    const int one = 1;
    // Commands are single short lines, each waiting for its reply.
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&to), to_size) != 0) {
        if (errno != EINPROGRESS) {
            error_ = errno;
            return failure_of(Kind::Tcp);
        }
        // The socket turns writable when the attempt ends, whether it succeeded or not; SO_ERROR
        // then tells which.
        if (!wait_for(POLLOUT, deadline)) return failure_of(Kind::TimedOut);
        int failed = 0;
        socklen_t size = sizeof failed;
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &failed, &size) != 0) failed = errno;
        if (failed != 0) {
            error_ = failed;
            return failure_of(Kind::Tcp);
        }
    }

    ssl_ = SSL_new(context_->get());
    BIO* bio = ssl_ == nullptr ? nullptr : socket_bio(&fd_);
    if (bio == nullptr) return failure_of(Kind::Handshake, true);
    SSL_set_bio(ssl_, bio, bio);  // the connection owns it now
    // The verification and session callbacks find their notes through this pointer, so it is set
    // before the handshake starts.
    SSL_set_app_data(ssl_, &notes_);
    const bool literal = is_address_literal(host);
    // SNI names a host, never an address (RFC 6066 3).
    if (!literal) SSL_set_tlsext_host_name(ssl_, host.c_str());
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
    X509_VERIFY_PARAM_set_hostflags(param, kHostFlags);
    // With the expected name set here, a mismatch is found during the chain's check and joins the
    // other certificate errors.
    const int named = literal ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                              : X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
    if (named != 1) return failure_of(Kind::Handshake, true);
    // Offered before the handshake begins. OpenSSL takes a reference of its own, so the caller
    // still owns the one it passed.
    if (session != nullptr) SSL_set_session(ssl_, session);

    for (;;) {
        // SSL_get_error also looks at the thread's error queue, where a leftover entry would be
        // taken for the result of this call.
        ERR_clear_error();
        const int done = SSL_connect(ssl_);
        if (done == 1) break;
        const int why = SSL_get_error(ssl_, done);
        if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) {
            // The handshake takes turns at reading and writing, so the side to wait for is chosen
            // anew each round.
            if (!wait_for(why == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline)) {
                return failure_of(Kind::TimedOut, true);
            }
            continue;
        }
        error_ = errno;
        ERR_clear_error();
        // Looked at first, because a refused chain also ends SSL_connect with an error and would
        // otherwise be reported as a plain handshake failure.
        if (!notes_.certificate_errors.empty()) {
            return failure_of(Kind::Certificate, true, notes_.certificate_errors);
        }
        if (why == SSL_ERROR_ZERO_RETURN || (why == SSL_ERROR_SYSCALL && (error_ == 0 || error_ == ECONNRESET))) {
            return failure_of(Kind::Closed, true);
        }
        return failure_of(Kind::Handshake, true);
    }
    // A resumed session skips the chain's check: the certificate it was
    // verified with must still be for this host.
    X509* peer = SSL_get0_peer_certificate(ssl_);
    if (peer == nullptr || (SSL_session_reused(ssl_) == 1 && !names_cover(peer, host))) {
        return failure_of(Kind::Certificate, true,
                          {literal ? X509_V_ERR_IP_ADDRESS_MISMATCH : X509_V_ERR_HOSTNAME_MISMATCH});
    }
    // A resumed session brings along the result of the verification it was made with, so this
    // covers the case where the chain is not checked again.
    if (SSL_get_verify_result(ssl_) != X509_V_OK) {
        return failure_of(Kind::Certificate, true, {static_cast<int>(SSL_get_verify_result(ssl_))});
    }
    // Set last, after the chain and the name have passed; abort() takes it back.
    encrypted_ = true;
    return std::nullopt;
}

// False only when the deadline has passed. True means the caller should try its call again, not
// that it will succeed: a poll that fails for a reason other than a signal also gives true, and
// the next socket or SSL call reports the trouble.
bool TlsStream::wait_for(short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd watched{fd_, events, 0};
        const int ready = ::poll(&watched, 1, poll_ms(deadline));
        if (ready > 0) return true;  // an error or hang-up shows at the next call
        if (ready == 0) {
            if (Clock::now() >= deadline) return false;
            continue;  // poll rounds to milliseconds
        }
        if (errno != EINTR) return true;
    }
}

// Done means OpenSSL took every byte; after another result part of `bytes` may have gone out, and
// how much is not told. Empty input on a standing connection is Done at once.
TlsStream::Io TlsStream::write_all(std::string_view bytes, std::chrono::milliseconds stall, Clock::time_point deadline)
{
    if (!connected()) return Io::Closed;
    size_t sent = 0;
    while (sent < bytes.size()) {
        const int piece = static_cast<int>(std::min<size_t>(bytes.size() - sent, INT_MAX));
        ERR_clear_error();
        // With partial writes enabled in the context, one call may take a single record: 40000
        // bytes go as 16384, 16384 and 7232. After a wait `sent` is unchanged, so the same bytes
        // are offered again, as OpenSSL requires of a repeated write.
        const int n = SSL_write(ssl_, bytes.data() + sent, piece);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        const int why = SSL_get_error(ssl_, n);
        if (why == SSL_ERROR_WANT_WRITE || why == SSL_ERROR_WANT_READ) {
            // The stall's own time-out, cut short by the session's deadline.
            const Clock::time_point until = std::min(deadline, Clock::now() + stall);
            if (!wait_for(why == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN, until)) return Io::TimedOut;
            continue;
        }
        error_ = errno;
        ERR_clear_error();
        if (why == SSL_ERROR_ZERO_RETURN || error_ == EPIPE || error_ == ECONNRESET || error_ == 0) return Io::Closed;
        return Io::Failed;
    }
    return Io::Done;
}

// Makes one attempt and never waits: TimedOut here means that there is nothing to decrypt yet.
// Callers must have a connection standing, since ssl_ is used unchecked.
TlsStream::Io TlsStream::read_some()
{
    // 16384 bytes is the largest plaintext a TLS record may carry.
    char buffer[16384];
    ERR_clear_error();
    const int n = SSL_read(ssl_, buffer, sizeof buffer);
    if (n > 0) {
        held_.append(buffer, static_cast<size_t>(n));
        return Io::Done;
    }
    const int why = SSL_get_error(ssl_, n);
    // (A TLS 1.3 session ticket is read this way too, and gives no byte.)
    if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) return Io::TimedOut;
    error_ = errno;
    // Taken before the queue is cleared, since the check for an unexpected end below needs it.
    const unsigned long reason = ERR_peek_error();
    ERR_clear_error();
    if (why == SSL_ERROR_ZERO_RETURN) return Io::Closed;
    // A peer that hangs up without close_notify, or resets: closed all the same.
    if (why == SSL_ERROR_SYSCALL && (error_ == 0 || error_ == ECONNRESET || error_ == EPIPE)) return Io::Closed;
    // OpenSSL can also report a stream cut off without close_notify as a protocol error with this
    // reason.
    if (why == SSL_ERROR_SSL && ERR_GET_REASON(reason) == SSL_R_UNEXPECTED_EOF_WHILE_READING) return Io::Closed;
    return Io::Failed;
}

// Appends to `out` without clearing it, and returns as soon as there is something. Bytes that
// bytes_waiting() has already decrypted come first, which keeps the stream in order.
TlsStream::Io TlsStream::read(std::string& out, Clock::time_point deadline)
{
    if (!connected()) return Io::Closed;
    for (;;) {
        if (!held_.empty()) {
            out += held_;
            held_.clear();
            return Io::Done;
        }
        // Tried before any wait: OpenSSL may already hold bytes taken off the socket, which poll
        // cannot see. Bytes that are ready are therefore delivered even when the deadline has
        // passed.
        const Io got = read_some();
        if (got == Io::Done) continue;
        if (got != Io::TimedOut) return got;
        if (SSL_pending(ssl_) > 0) continue;
        if (!wait_for(POLLIN, deadline)) return Io::TimedOut;
    }
}

// A readable socket is not proof of data, as it may hold only a session ticket or half a record.
// So what is there gets decrypted into held_, and only real bytes count; the poll of 0 ms keeps
// this from waiting.
bool TlsStream::bytes_waiting()
{
    if (!held_.empty()) return true;
    if (!connected()) return false;
    pollfd watched{fd_, POLLIN, 0};
    while (SSL_pending(ssl_) > 0 || (::poll(&watched, 1, 0) > 0 && (watched.revents & POLLIN) != 0)) {
        if (read_some() != Io::Done) break;
        if (!held_.empty()) return true;
    }
    return !held_.empty();
}

void TlsStream::shut_down()
{
    // close_notify, so the server sees the session ended rather than cut
    // off; its own answer is not waited for (it has said 221 already).
    if (connected()) {
        ERR_clear_error();
        (void)SSL_shutdown(ssl_);
        ERR_clear_error();
    }
    abort();
}

// Ends the connection without telling the server. Can be called in any state and more than once,
// since the pointer and the descriptor are reset as they are released. Unread bytes are lost, but
// notes_ stays, so a session noted there can still be taken afterwards.
void TlsStream::abort()
{
    if (ssl_ != nullptr) {
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    encrypted_ = false;
    held_.clear();
}

// The certificate is borrowed from the connection: the caller must not free it, nor use it after
// abort().
X509* TlsStream::peer_certificate() const { return ssl_ == nullptr ? nullptr : SSL_get0_peer_certificate(ssl_); }

// Gives a null address when there is no socket or the system cannot tell.
QHostAddress TlsStream::local_address() const
{
    sockaddr_storage here{};
    socklen_t size = sizeof here;
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&here), &size) != 0) return {};
    return QHostAddress(reinterpret_cast<const sockaddr*>(&here));
}

// The caller owns the session returned and must free it; null when there is none.
SSL_SESSION* TlsStream::take_session()
{
    SSL_SESSION* newest = notes_.newest_session;
    // Cleared so that the notes' destructor does not free what the caller now owns.
    notes_.newest_session = nullptr;
    // Without a noted session the connection's current one is used, with a reference added for the
    // caller. This needs ssl_, so it must happen before shut_down() or abort().
    if (newest == nullptr && ssl_ != nullptr) newest = SSL_get1_session(ssl_);
    return newest;
}

CertificateNames certificate_names(X509* certificate)
{
    CertificateNames names;
    if (certificate == nullptr) return names;
    // Null when the certificate has no such extension; the count of a null stack is -1, so the
    // loop is skipped, and freeing null does nothing.
    auto* entries = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; i < sk_GENERAL_NAME_num(entries); ++i) {
        const GENERAL_NAME* entry = sk_GENERAL_NAME_value(entries, i);
        if (entry->type == GEN_DNS) {
            const ASN1_IA5STRING* dns = entry->d.dNSName;
            // Copied by length, so a zero byte inside an entry stays part of the name instead of
            // cutting it short.
            names.dns_names.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(dns)),
                                         static_cast<size_t>(ASN1_STRING_length(dns)));
        } else if (entry->type == GEN_IPADD) {
            const ASN1_OCTET_STRING* ip = entry->d.iPAddress;
            const int length = ASN1_STRING_length(ip);
            char text[INET6_ADDRSTRLEN] = {};
            // 4 bytes are an IPv4 address and 16 an IPv6 one; an entry of another length is left
            // out.
            if ((length == 4 || length == 16) && ::inet_ntop(length == 4 ? AF_INET : AF_INET6,
                                                             ASN1_STRING_get0_data(ip), text, sizeof text) != nullptr) {
                names.ip_addresses.emplace_back(text);
            }
        }
    }
    GENERAL_NAMES_free(entries);
    const X509_NAME* subject = X509_get_subject_name(certificate);
    // Each search starts after the index found last, so the names keep the certificate's order,
    // which matters because the last common name is the one matched.
    for (int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1); at >= 0;
         at = X509_NAME_get_index_by_NID(subject, NID_commonName, at)) {
        unsigned char* utf8 = nullptr;
        const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at)));
        // A negative length means the value could not be converted to UTF-8; that name is skipped.
        if (length >= 0)
            names.common_names.emplace_back(reinterpret_cast<const char*>(utf8), static_cast<size_t>(length));
        OPENSSL_free(utf8);
    }
    return names;
}
