#include "utils/sendEmail/tls_client_context.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "utils/sendEmail/tls_client_config.h"
#include "utils/sendEmail/trust_file_version.h"

TlsClientContext::~TlsClientContext() { SSL_CTX_free(ctx_); }

TlsConnectionNotes::~TlsConnectionNotes()
{
    if (newest_session != nullptr) SSL_SESSION_free(newest_session);
}

namespace {

TlsConnectionNotes* notes_of(const SSL* ssl) { return static_cast<TlsConnectionNotes*>(SSL_get_app_data(ssl)); }

TlsConnectionNotes* notes_of(X509_STORE_CTX* store)
{
    const auto* ssl = static_cast<const SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    return ssl == nullptr ? nullptr : notes_of(ssl);
}

// Called for each error met in the chain: noted, and the check goes on.
int note_error(int ok, X509_STORE_CTX* store)
{
    if (ok == 1) return 1;
    TlsConnectionNotes* notes = notes_of(store);
    // A connection nobody takes notes for is refused at its first error.
    if (notes == nullptr) return 0;
    notes->certificate_errors.push_back(X509_STORE_CTX_get_error(store));
    return 1;
}

// The whole check of the chain: every error noted, then the verdict. Any
// error refuses the handshake, so the server never hears this side's
// Finished, let alone a command.
int verify_chain(X509_STORE_CTX* store, void* /*unused*/)
{
    const int verified = X509_verify_cert(store);
    const TlsConnectionNotes* notes = notes_of(store);
    if (notes != nullptr && !notes->certificate_errors.empty()) {
        X509_STORE_CTX_set_error(store, notes->certificate_errors.front());
        return 0;
    }
    return verified == 1 ? 1 : 0;
}

int keep_new_session(SSL* ssl, SSL_SESSION* session)
{
    TlsConnectionNotes* notes = notes_of(ssl);
    if (notes == nullptr) return 0;
    if (notes->newest_session != nullptr) SSL_SESSION_free(notes->newest_session);
    notes->newest_session = session;
    return 1;  // the session is the notes' now
}

// The PEM certificates of `ca_file` into the context's store; how many.
int trust_file(SSL_CTX* ctx, const std::string& ca_file)
{
    BIO* in = BIO_new_file(ca_file.c_str(), "r");
    if (in == nullptr) return 0;
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    int trusted = 0;
    while (X509* cert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr)) {
        if (X509_STORE_add_cert(store, cert) == 1) ++trusted;
        X509_free(cert);
    }
    // The end of the file reads as an error too; none of it is kept.
    ERR_clear_error();
    BIO_free(in);
    return trusted;
}

std::shared_ptr<const TlsClientContext> make_context(const std::string& ca_file)
{
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (ctx == nullptr) return nullptr;
    auto made = std::make_shared<const TlsClientContext>(ctx);
    if (ca_file.empty() ? SSL_CTX_set_default_verify_paths(ctx) != 1 : trust_file(ctx, ca_file) == 0) return nullptr;
    if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1) return nullptr;
    // A build of OpenSSL without one of the groups offers the others.
    if (SSL_CTX_set1_groups_list(ctx, kKeyExchangeGroups) != 1) {
        ERR_clear_error();
        for (const char* groups : {"X25519:P-256:P-384", "P-256:P-384", "P-256"}) {
            if (SSL_CTX_set1_groups_list(ctx, groups) == 1) break;
            ERR_clear_error();
        }
    }
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, note_error);
    SSL_CTX_set_cert_verify_callback(ctx, verify_chain, nullptr);
    // Sessions are kept by the client per server, not in the context.
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(ctx, keep_new_session);
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    return made;
}

struct Made {
    TrustFileVersion version;
    std::shared_ptr<const TlsClientContext> context;
};

}  // namespace

std::shared_ptr<const TlsClientContext> tls_client_context(const std::string& ca_file)
{
    // Never destroyed: a worker may connect while the process ends.
    static auto* mutex = new std::mutex;
    static auto* made = new std::map<std::string, Made>;
    const std::optional<TrustFileVersion> version = trust_file_version(ca_file);
    std::lock_guard lock(*mutex);
    const auto it = made->find(ca_file);
    if (version && it != made->end() && it->second.version == *version) {
        return it->second.context;
    }
    std::shared_ptr<const TlsClientContext> context = make_context(ca_file);
    // A file that could not be looked at, or held nothing, is read again next time.
    if (version && context) (*made)[ca_file] = Made{*version, context};
    return context;
}
