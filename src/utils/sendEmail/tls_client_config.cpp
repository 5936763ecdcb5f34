#include "utils/sendEmail/tls_client_config.h"

#include <QSslSocket>

#include <filesystem>
#include <map>
#include <mutex>

#include "utils/sendEmail/trust_file_version.h"

QList<QSslEllipticCurve> key_exchange_groups()
{
    QList<QSslEllipticCurve> groups;
    for (const char* name : {"X25519", "prime256v1", "secp384r1"}) {
        const QSslEllipticCurve group = QSslEllipticCurve::fromShortName(QString::fromLatin1(name));
        // A build of OpenSSL without one of them offers the others.
        if (group.isValid()) groups.push_back(group);
    }
    return groups;
}

namespace {

TlsClientConfig made_for(const QList<QSslCertificate>& authorities)
{
    TlsClientConfig made;
    made.config = QSslConfiguration::defaultConfiguration();
    if (!authorities.isEmpty()) made.config.setCaCertificates(authorities);
    made.config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Qt keeps the server's session tickets only with persistence on.
    made.config.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
    const QList<QSslEllipticCurve> groups = key_exchange_groups();
    if (!groups.isEmpty()) made.config.setEllipticCurves(groups);
    made.authorities = authorities;
    made.usable = true;
    return made;
}

struct Made {
    TrustFileVersion version;
    TlsClientConfig made;
};

}  // namespace

TlsClientConfig tls_client_config(const std::string& ca_file)
{
    // Never destroyed: a worker may connect while the process ends.
    static auto* mutex = new std::mutex;
    static auto* made = new std::map<std::string, Made>;
    const std::optional<TrustFileVersion> version = trust_file_version(ca_file);
    std::lock_guard lock(*mutex);
    const auto it = made->find(ca_file);
    if (version && it != made->end() && it->second.version == *version) return it->second.made;
    QList<QSslCertificate> authorities;
    if (!ca_file.empty()) {
        authorities = QSslCertificate::fromPath(QString::fromStdString(ca_file), QSsl::Pem,
                                                QSslCertificate::PatternSyntax::FixedString);
        if (authorities.isEmpty()) return {};
    }
    TlsClientConfig config = made_for(authorities);
    // A file that could not be looked at is read again next time.
    if (version) (*made)[ca_file] = Made{*version, config};
    return config;
}
