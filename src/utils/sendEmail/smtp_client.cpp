#include "utils/sendEmail/smtp_client.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>

#include <algorithm>
#include <climits>
#include <vector>

#include "utils/sendEmail/tls_host_name.h"

namespace {

constexpr size_t kDataPieceBytes = size_t{64} * 1024;

// The longest wait after QUIT for the server to close its side.
constexpr int kCloseWaitMs = 1000;

int remaining_ms(const QDeadlineTimer& deadline)
{
    return static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 0, INT_MAX));
}

// One wait: the route's time-out from now, cut short where the session's
// deadline comes first.
QDeadlineTimer wait_deadline(std::chrono::milliseconds timeout, std::chrono::steady_clock::time_point ends_at)
{
    using namespace std::chrono;
    // Rounded up, so a wait cut short by the deadline ends at or after it.
    const auto left = ceil<milliseconds>(ends_at - steady_clock::now());
    return QDeadlineTimer(std::clamp(left, milliseconds(0), timeout));
}

std::string duration_text(std::chrono::milliseconds timeout)
{
    const auto ms = timeout.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
    return std::to_string(ms) + " ms";
}

SmtpFailure smtp_failure(std::string text) { return {SmtpFailureKind::Smtp, std::move(text)}; }

CertificateNames names_of(const QSslCertificate& certificate)
{
    CertificateNames names;
    const auto entries = certificate.subjectAlternativeNames();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (it.key() == QSsl::DnsEntry) names.dns_names.push_back(it.value().toStdString());
        if (it.key() == QSsl::IpAddressEntry) names.ip_addresses.push_back(it.value().toStdString());
    }
    for (const QString& cn : certificate.subjectInfo(QSslCertificate::CommonName)) {
        names.common_names.push_back(cn.toStdString());
    }
    return names;
}

// The names a certificate gives, for a message; a long list is cut short.
std::string listed(const CertificateNames& names)
{
    std::vector<std::string> all = names.dns_names;
    all.insert(all.end(), names.ip_addresses.begin(), names.ip_addresses.end());
    if (all.empty() && !names.common_names.empty()) all.push_back(names.common_names.back());
    if (all.empty()) return "no name";
    std::string text;
    constexpr size_t kShown = 5;
    for (size_t i = 0; i < all.size() && i < kShown; ++i) text += (i > 0 ? ", " : "") + all[i];
    if (all.size() > kShown) text += ", ...";
    return text;
}

std::string address_literal(const QHostAddress& address)
{
    bool is_v4 = false;
    const quint32 v4 = address.toIPv4Address(&is_v4);
    if (is_v4) return "[" + QHostAddress(v4).toString().toStdString() + "]";
    return "[IPv6:" + address.toString().toStdString() + "]";
}

}  // namespace

SmtpClient::SmtpClient(SmtpRoute route, std::chrono::milliseconds deadline)
    : route_(std::move(route)), deadline_(deadline), ends_at_(std::chrono::steady_clock::now() + deadline)
{
}

bool SmtpClient::past_deadline() const { return std::chrono::steady_clock::now() >= ends_at_; }

std::string SmtpClient::past_deadline_text() const
{
    return "the exchange with " + route_.host + ":" + std::to_string(route_.port) + " did not end within " +
           duration_text(deadline_);
}

SmtpClient::~SmtpClient()
{
    if (socket_) socket_->abort();
}

std::optional<SmtpFailure> SmtpClient::open()
{
    socket_ = std::make_unique<QSslSocket>();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    if (!route_.ca_file.empty()) {
        const auto cas = QSslCertificate::fromPath(QString::fromStdString(route_.ca_file), QSsl::Pem,
                                                   QSslCertificate::PatternSyntax::FixedString);
        if (cas.isEmpty()) {
            return SmtpFailure{SmtpFailureKind::Other, "cannot read CA certificates from " + route_.ca_file};
        }
        config.setCaCertificates(cas);
    }
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    socket_->setSslConfiguration(config);

    // Implicit TLS: the handshake starts as soon as TCP stands, and the host
    // name given here is the one the certificate must be issued for.
    const QDeadlineTimer deadline = wait_deadline(route_.timeout, ends_at_);
    socket_->connectToHostEncrypted(QString::fromStdString(route_.host), static_cast<quint16>(route_.port));
    if (!socket_->waitForEncrypted(remaining_ms(deadline))) {
        const std::string text = describe_connect_failure(deadline.hasExpired());
        socket_->abort();
        return SmtpFailure{SmtpFailureKind::Other, text};
    }
    // Qt's check has passed, but it also takes the common name beside DNS
    // entries; this one is as strict as the service's HTTPS. Nothing, not
    // even QUIT, goes to a server that fails it.
    const CertificateNames names = names_of(socket_->peerCertificate());
    if (!certificate_names_match(route_.host, names)) {
        socket_->abort();
        return SmtpFailure{SmtpFailureKind::Other, "the TLS certificate of " + route_.host + ":" +
                                                       std::to_string(route_.port) + " does not verify: it names " +
                                                       listed(names) + ", not " + route_.host};
    }
    in_step_ = true;
    return greet();
}

std::string SmtpClient::describe_connect_failure(bool timed_out) const
{
    const std::string where = route_.host + ":" + std::to_string(route_.port);
    const auto errors = socket_->sslHandshakeErrors();
    if (!errors.isEmpty()) {
        std::string text = "the TLS certificate of " + where + " does not verify: ";
        for (qsizetype i = 0; i < errors.size(); ++i) {
            if (i > 0) text += "; ";
            text += errors[i].errorString().toStdString();
        }
        return text;
    }
    if (timed_out || socket_->error() == QAbstractSocket::SocketTimeoutError) {
        if (past_deadline()) return past_deadline_text();
        return "connecting to " + where + " timed out after " + duration_text(route_.timeout);
    }
    return "cannot connect to " + where + ": " + socket_->errorString().toStdString();
}

std::optional<SmtpFailure> SmtpClient::greet()
{
    SmtpReply reply;
    if (auto failure = read_reply(reply)) return failure;
    if (reply.code != 220) return smtp_failure(reply.describe());

    const std::string name =
        ehlo_domain(QHostInfo::localHostName().toStdString(), QHostInfo::localDomainName().toStdString(),
                    address_literal(socket_->localAddress()));
    if (auto failure = command("EHLO " + name, reply)) return failure;
    if (reply.code == 250) {
        ehlo_lines_ = reply.lines;
        return std::nullopt;
    }
    if (auto failure = command("HELO " + name, reply)) return failure;
    if (reply.code != 250) return smtp_failure(reply.describe());
    ehlo_lines_.clear();  // HELO announces no extensions, so no AUTH either
    return std::nullopt;
}

std::optional<SmtpFailure> SmtpClient::login(std::string_view user, std::string_view password)
{
    const AuthOffer offer = parse_auth_offer(ehlo_lines_);
    if (!offer.advertised) return smtp_failure("the server does not offer SMTP AUTH");
    if (offer.to_try.empty()) {
        std::string names;
        for (const auto& name : offer.offered) names += (names.empty() ? "" : " ") + name;
        return smtp_failure("the server offers no login method this program supports (AUTH " + names + ")");
    }
    SmtpReply refusal;
    for (const AuthMechanism mechanism : offer.to_try) {
        SmtpReply reply;
        if (auto failure = authenticate(mechanism, user, password, reply)) return failure;
        if (reply.code == 235) return std::nullopt;
        refusal = std::move(reply);
    }
    return SmtpFailure{SmtpFailureKind::AuthenticationRefused, refusal.describe()};
}

std::optional<SmtpFailure> SmtpClient::authenticate(AuthMechanism mechanism, std::string_view user,
                                                    std::string_view password, SmtpReply& reply)
{
    switch (mechanism) {
    case AuthMechanism::CramMd5: {
        if (auto failure = command("AUTH CRAM-MD5", reply)) return failure;
        if (reply.code != 334) break;
        const auto challenge = from_base64(reply.text());
        if (!challenge) break;  // cancelled below
        if (auto failure = command(base64_of(cram_md5_response(user, password, *challenge)), reply)) {
            return failure;
        }
        break;
    }
    case AuthMechanism::Plain:
        if (auto failure = command("AUTH PLAIN " + plain_response(user, password), reply)) return failure;
        break;
    case AuthMechanism::Login:
        if (auto failure = command("AUTH LOGIN", reply)) return failure;
        if (reply.code != 334) break;
        if (auto failure = command(base64_of(user), reply)) return failure;
        if (reply.code != 334) break;
        if (auto failure = command(base64_of(password), reply)) return failure;
        break;
    }
    // A server still asking when this side has nothing more to give: cancel
    // (RFC 4954 4); its answer is the refusal.
    if (reply.code == 334) return command("*", reply);
    return std::nullopt;
}

std::optional<SmtpFailure> SmtpClient::send_mail(std::string_view from, std::string_view to, std::string_view message)
{
    SmtpReply reply;
    if (auto failure = command("MAIL FROM:<" + std::string(from) + ">", reply)) return failure;
    if (reply.code != 250) return smtp_failure(reply.describe());

    if (auto failure = command("RCPT TO:<" + std::string(to) + ">", reply)) return failure;
    if (reply.code != 250 && reply.code != 251) {
        return SmtpFailure{SmtpFailureKind::RecipientRefused, std::string(to) + ": " + reply.describe()};
    }

    if (auto failure = command("DATA", reply)) return failure;
    if (reply.code != 354) return smtp_failure(reply.describe());
    // In pieces, so neither a stuffed copy of the message nor the socket's
    // buffers ever hold the whole of it. A piece with no dot to double (all
    // of a base64 body) goes to the socket as it stands in the message.
    DataPayload payload;
    std::string scratch;
    for (size_t at = 0; at < message.size(); at += kDataPieceBytes) {
        if (auto failure = write_all(payload.stuff(message.substr(at, kDataPieceBytes), scratch))) return failure;
    }
    scratch.clear();
    payload.finish(scratch);
    if (auto failure = write_all(scratch)) return failure;
    if (auto failure = read_reply(reply)) return failure;
    if (reply.code != 250) return smtp_failure(reply.describe());
    return std::nullopt;
}

std::optional<SmtpFailure> SmtpClient::quit()
{
    SmtpReply reply;
    auto failure = command("QUIT", reply);
    if (failure && peer_closed_)
        failure.reset();  // closing instead of answering is fine
    else if (!failure && reply.code != 221)
        failure = smtp_failure(reply.describe());
    close();
    return failure;
}

void SmtpClient::close_after_failure()
{
    if (!socket_) return;
    if (socket_->state() == QAbstractSocket::ConnectedState && socket_->isEncrypted()) {
        if (in_step_) {
            SmtpReply ignored;
            (void)command("QUIT", ignored);
        } else {
            // The replies are out of step (or the server is silent): say QUIT
            // but do not wait for an answer that may never come.
            socket_->write("QUIT\r\n");
            socket_->flush();
        }
    }
    close();
}

void SmtpClient::close()
{
    if (!socket_) return;
    if (in_step_ && socket_->state() == QAbstractSocket::ConnectedState) {
        socket_->disconnectFromHost();
        if (socket_->state() != QAbstractSocket::UnconnectedState) {
            socket_->waitForDisconnected(std::min(kCloseWaitMs, static_cast<int>(route_.timeout.count())));
        }
    }
    socket_->abort();
    socket_.reset();
    in_step_ = false;
}

std::optional<SmtpFailure> SmtpClient::command(std::string_view line, SmtpReply& reply)
{
    std::string bytes(line);
    bytes += "\r\n";
    if (auto failure = write_all(bytes)) return failure;
    return read_reply(reply);
}

std::optional<SmtpFailure> SmtpClient::write_all(std::string_view bytes)
{
    const auto size = static_cast<qint64>(bytes.size());
    if (socket_->write(bytes.data(), size) != size) {
        in_step_ = false;
        if (socket_->state() != QAbstractSocket::ConnectedState) {
            peer_closed_ = true;
            return smtp_failure("the server closed the connection");
        }
        return smtp_failure("sending to the server failed: " + socket_->errorString().toStdString());
    }
    // The time-out applies to each stall, not to the whole message, so a slow
    // upload of the work file still goes through within the deadline.
    while (socket_->bytesToWrite() > 0) {
        if (!socket_->waitForBytesWritten(remaining_ms(wait_deadline(route_.timeout, ends_at_)))) {
            in_step_ = false;
            if (past_deadline()) return smtp_failure(past_deadline_text());
            if (socket_->error() == QAbstractSocket::SocketTimeoutError) {
                return smtp_failure("sending to the server stalled for " + duration_text(route_.timeout));
            }
            if (socket_->state() != QAbstractSocket::ConnectedState ||
                socket_->error() == QAbstractSocket::RemoteHostClosedError) {
                peer_closed_ = true;
                return smtp_failure("the server closed the connection");
            }
            return smtp_failure("sending to the server failed: " + socket_->errorString().toStdString());
        }
    }
    return std::nullopt;
}

std::optional<SmtpFailure> SmtpClient::read_reply(SmtpReply& reply)
{
    // A whole reply must arrive within the time-out, so a server that sends
    // an endless line times out as surely as one that sends nothing.
    const QDeadlineTimer deadline = wait_deadline(route_.timeout, ends_at_);
    if (auto done = replies_.feed({})) {
        reply = std::move(*done);
        return std::nullopt;
    }
    bool received = replies_.held_bytes() > 0;
    const auto timed_out = [&] {
        in_step_ = false;
        if (past_deadline()) return smtp_failure(past_deadline_text());
        return smtp_failure(
            (received ? "no complete reply from the server within " : "no reply from the server within ") +
            duration_text(route_.timeout));
    };
    char buffer[16384];
    for (;;) {
        if (socket_->bytesAvailable() == 0 && !socket_->waitForReadyRead(remaining_ms(deadline))) {
            if (deadline.hasExpired() || socket_->error() == QAbstractSocket::SocketTimeoutError) {
                return timed_out();
            }
            in_step_ = false;
            if (socket_->state() != QAbstractSocket::ConnectedState ||
                socket_->error() == QAbstractSocket::RemoteHostClosedError) {
                peer_closed_ = !received;
                return smtp_failure("the server closed the connection");
            }
            return smtp_failure("reading from the server failed: " + socket_->errorString().toStdString());
        }
        const qint64 n = socket_->read(buffer, sizeof buffer);
        if (n < 0) {
            in_step_ = false;
            return smtp_failure("reading from the server failed: " + socket_->errorString().toStdString());
        }
        received = received || n > 0;
        if (auto done = replies_.feed({buffer, static_cast<size_t>(n)})) {
            reply = std::move(*done);
            return std::nullopt;
        }
        if (deadline.hasExpired()) return timed_out();
    }
}
