// The OpenSSL context the SMTP client connects with: the trusted
// authorities, the client's own key-exchange groups, TLS 1.2 at the least,
// the server's certificate verified. Made once per version of the trust
// file and shared by every connection after it, so that a connection costs
// its handshake and no more (a context of its own would load every trusted
// certificate again).
#pragma once

#include <memory>
#include <string>
#include <vector>

using SSL_CTX = struct ssl_ctx_st;
using SSL_SESSION = struct ssl_session_st;

class TlsClientContext {
public:
    explicit TlsClientContext(SSL_CTX* ctx) : ctx_(ctx) {}
    ~TlsClientContext();
    TlsClientContext(const TlsClientContext&) = delete;
    TlsClientContext& operator=(const TlsClientContext&) = delete;

    SSL_CTX* get() const { return ctx_; }

private:
    SSL_CTX* ctx_;
};

// What the context's callbacks learn about one connection; a connection
// made with the context carries one as its app data (SSL_set_app_data)
// from before its handshake to its end.
struct TlsConnectionNotes {
    TlsConnectionNotes() = default;
    ~TlsConnectionNotes();
    TlsConnectionNotes(const TlsConnectionNotes&) = delete;
    TlsConnectionNotes& operator=(const TlsConnectionNotes&) = delete;

    // Every verification error of the certificate chain (X509_V_ERR_*), in
    // the order they were found: the chain is checked to its end, so that
    // the author learns all that is wrong with it, and the handshake is then
    // refused whenever there is one.
    std::vector<int> certificate_errors;
    // The newest session the server gave (owned): with TLS 1.3 its tickets
    // come after the handshake.
    SSL_SESSION* newest_session = nullptr;
};

// The context that trusts the authorities in `ca_file` (PEM), or the
// system's when it is empty; the same object for as long as the file keeps
// its size and modification time. Nothing when the file holds no
// certificate or cannot be read.
std::shared_ptr<const TlsClientContext> tls_client_context(const std::string& ca_file);
