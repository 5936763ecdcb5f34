// The TLS settings every connection of the client makes with, whatever the
// machine's OpenSSL configuration file says.
#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslEllipticCurve>

#include <string>

// The key-exchange groups the client offers, best first: X25519, then P-256,
// then P-384, as browsers offer them. The machine's own list may put a costly
// group first (P-384 costs some six times X25519 per handshake); a server
// that takes only one of these still gets it, through a second hello.
// The same list in OpenSSL's words, for libcurl.
inline constexpr const char* kKeyExchangeGroups = "X25519:P-256:P-384";
QList<QSslEllipticCurve> key_exchange_groups();

// The configuration of a connection that trusts the authorities in `ca_file`
// (PEM), or the system's when it is empty: peer verified, session tickets
// kept, the client's own groups. Made once per version of the file (its
// size and modification time) and shared by every connection after it;
// nothing when the file holds no certificate. `authorities` gets the
// certificates trusted (empty for the system's).
struct TlsClientConfig {
    QSslConfiguration config;
    QList<QSslCertificate> authorities;
    bool usable = false;
};
TlsClientConfig tls_client_config(const std::string& ca_file);
