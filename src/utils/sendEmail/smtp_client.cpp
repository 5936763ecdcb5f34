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
#include <map>
#include <mutex>
#include <vector>

#include "config/environment.h"
#include "utils/sendEmail/host_lookup.h"
#include "utils/sendEmail/smtp_transport.h"
#include "utils/sendEmail/socket_waits.h"
#include "utils/sendEmail/tls_client_config.h"
#include "utils/sendEmail/tls_host_name.h"

namespace {

constexpr size_t kDataPieceBytes = size_t{64} * 1024;

// The longest wait after QUIT for the server to close its side.
constexpr int kCloseWaitMs = 1000;

// Why a socket failed, in the author's words; Qt's own texts are English.
std::string socket_error_text(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return "连接被拒绝";
    case QAbstractSocket::RemoteHostClosedError: return "连接被对方关闭";
    case QAbstractSocket::HostNotFoundError: return "找不到该服务器";
    case QAbstractSocket::SocketTimeoutError: return "连接超时";
    case QAbstractSocket::NetworkError: return "网络连接中断";
    case QAbstractSocket::SslHandshakeFailedError: return "加密连接建立失败";
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::ProxyProtocolError:
    case QAbstractSocket::ProxyAuthenticationRequiredError: return "代理服务器连接失败";
    default: return "网络错误";
    }
}

// Why a certificate was refused, in the author's words.
std::string certificate_error_text(QSslError::SslError error)
{
    switch (error) {
    case QSslError::HostNameMismatch: return "证书不是签发给该服务器的";
    case QSslError::CertificateExpired: return "证书已过期";
    case QSslError::CertificateNotYetValid: return "证书尚未生效";
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain: return "证书是自签名的";
    case QSslError::CertificateRevoked: return "证书已被吊销";
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::CertificateUntrusted: return "证书不是由可信的机构签发的";
    default: return "证书不受信任";
    }
}

// The names a certificate gives, for a message; a long list is cut short.
std::string listed(const CertificateNames& names)
{
    std::vector<std::string> all = names.dns_names;
    all.insert(all.end(), names.ip_addresses.begin(), names.ip_addresses.end());
    if (all.empty() && !names.common_names.empty()) all.push_back(names.common_names.back());
    if (all.empty()) return "（没有名称）";
    std::string text;
    constexpr size_t kShown = 5;
    for (size_t i = 0; i < all.size() && i < kShown; ++i) text += (i > 0 ? ", " : "") + all[i];
    if (all.size() > kShown) text += ", ...";
    return text;
}

// TLS sessions of the mail servers, so that a mail after a mail resumes its
// session with the server instead of making a full handshake, whose check of
// the certificate chain is the largest part of connecting. A session is kept
// only from a connection that passed every check, and offered only to a
// connection that would make the same ones: to the same host name and port,
// trusting the same authorities. A resumed session carries the certificate
// it was verified with, whose names are checked again at every connection
// (Qt's check and open()'s); a server that cannot resume the session, such
// as another one in its place, makes the full handshake, certificate and all.
class TlsSessions {
public:
    static std::string key_of(const SmtpRoute& route)
    {
        return route.host + '\n' + std::to_string(route.port) + '\n' + route.ca_file;
    }

    QByteArray find(const std::string& key, const QList<QSslCertificate>& authorities)
    {
        std::lock_guard lock(mutex_);
        const auto it = kept_.find(key);
        if (it == kept_.end() || it->second.authorities != authorities) return {};
        return it->second.ticket;
    }
    void keep(const std::string& key, const QList<QSslCertificate>& authorities, const QByteArray& ticket)
    {
        std::lock_guard lock(mutex_);
        kept_[key] = {authorities, ticket};
    }
    void forget(const std::string& key)
    {
        std::lock_guard lock(mutex_);
        kept_.erase(key);
    }

private:
    struct Kept {
        QList<QSslCertificate> authorities;
        QByteArray ticket;
    };
    std::mutex mutex_;
    std::map<std::string, Kept> kept_;
};

TlsSessions& tls_sessions()
{
    // Never destroyed: a worker may connect while the process ends.
    static auto* sessions = new TlsSessions;
    return *sessions;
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
    return "与邮件服务器 " + route_.host + ":" + std::to_string(route_.port) + " 的通信未能在 " +
           duration_text(deadline_) + "内完成";
}

SmtpClient::~SmtpClient()
{
    if (transport_) transport_->close();
    if (socket_) socket_->abort();
}

std::optional<SmtpFailure> SmtpClient::open()
{
    stage_ = SmtpStage::Connect;
    // The snapshot is held while its transport is made.
    if (const std::shared_ptr<const Environment> env = environment(); env->smtp_transport) {
        return open_transport(env->smtp_transport());
    }
    if (auto failure = connect_encrypted()) return failure;
    // Qt's check has passed, but it also takes the common name beside DNS
    // entries; this one is as strict as the service's HTTPS. Nothing, not
    // even QUIT, goes to a server that fails it.
    stage_ = SmtpStage::Tls;
    const CertificateNames names = names_of(socket_->peerCertificate());
    if (!certificate_names_match(route_.host, names)) {
        tls_sessions().forget(TlsSessions::key_of(route_));
        socket_->abort();
        SmtpFailure failure = failed("邮件服务器 " + route_.host + ":" + std::to_string(route_.port) +
                                         " 的证书无法验证：证书签发给 " + listed(names) + "，而不是 " + route_.host,
                                     SmtpFailureKind::Other);
        failure.certificate_refused = true;
        return failure;
    }
    in_step_ = true;
    verified_ = true;
    stage_ = SmtpStage::Greeting;
    return greet();
}

std::optional<SmtpFailure> SmtpClient::connect_encrypted()
{
    // Made once per version of the trust file: each connection only copies it.
    const TlsClientConfig made = tls_client_config(route_.ca_file);
    if (!made.usable) return failed("无法读取根证书文件 " + route_.ca_file, SmtpFailureKind::Other);
    authorities_ = made.authorities;
    QSslConfiguration config = made.config;
    const QByteArray ticket = tls_sessions().find(TlsSessions::key_of(route_), authorities_);
    if (!ticket.isEmpty()) config.setSessionTicket(ticket);

    // The look-up, connecting and the handshake share one time-out. The
    // name is looked up here, within it, because a blocking socket would
    // look it up with no limit at all.
    const QDeadlineTimer deadline = wait_deadline(route_.timeout, ends_at_);
    const auto addresses = look_up_host(route_.host, std::chrono::milliseconds(std::max(remaining_ms(deadline), 1)));
    if (!addresses) {
        if (past_deadline()) return failed(past_deadline_text(), SmtpFailureKind::Other);
        return failed("找不到邮件服务器 " + route_.host + "（" + addresses.error() + "）", SmtpFailureKind::Other);
    }
    std::string last_error;
    for (const QHostAddress& address : *addresses) {
        socket_ = std::make_unique<QSslSocket>();
        socket_->setSslConfiguration(config);
        // Implicit TLS: the handshake starts as soon as TCP stands, and the
        // certificate must be issued for the host name, not the address.
        socket_->connectToHostEncrypted(address.toString(), static_cast<quint16>(route_.port),
                                        QString::fromStdString(route_.host));
        if (socket_->waitForEncrypted(remaining_ms(deadline))) return std::nullopt;
        const bool certificate_refused = !socket_->sslHandshakeErrors().isEmpty();
        const bool tcp_stood = socket_->state() == QAbstractSocket::ConnectedState;
        last_error = describe_connect_failure(deadline.hasExpired());
        socket_->abort();
        // Once TCP stands, the handshake is this server's answer, not a route
        // that failed: no other address is tried.
        if (certificate_refused || tcp_stood) {
            if (certificate_refused) tls_sessions().forget(TlsSessions::key_of(route_));
            stage_ = SmtpStage::Tls;
            SmtpFailure failure = failed(last_error, SmtpFailureKind::Other);
            failure.certificate_refused = certificate_refused;
            return failure;
        }
        if (deadline.hasExpired()) break;
    }
    return failed(last_error, SmtpFailureKind::Other);
}

std::string SmtpClient::describe_connect_failure(bool timed_out) const
{
    const std::string where = route_.host + ":" + std::to_string(route_.port);
    const auto errors = socket_->sslHandshakeErrors();
    if (!errors.isEmpty()) {
        std::string text = "邮件服务器 " + where + " 的证书无法验证（";
        for (qsizetype i = 0; i < errors.size(); ++i) {
            if (i > 0) text += "；";
            text += certificate_error_text(errors[i].error());
        }
        return text + "）";
    }
    if (timed_out || socket_->error() == QAbstractSocket::SocketTimeoutError) {
        if (past_deadline()) return past_deadline_text();
        return "无法连接邮件服务器 " + where + "（" + duration_text(route_.timeout) + "内没有连上）";
    }
    return "无法连接邮件服务器 " + where + "（" + socket_error_text(socket_->error()) + "）";
}

SmtpFailure SmtpClient::refused(const SmtpReply& reply, SmtpFailureKind kind) const
{
    return {kind, reply.describe(), stage_, reply.code, reply.text()};
}

SmtpFailure SmtpClient::failed(std::string text, SmtpFailureKind kind) const
{
    return {kind, std::move(text), stage_, 0, {}};
}

bool SmtpClient::reply_waiting_unasked()
{
    if (transport_) return replies_.held_bytes() > 0 || transport_->bytes_waiting();
    return replies_.held_bytes() > 0 || socket_->bytesAvailable() > 0;
}

std::optional<SmtpFailure> SmtpClient::greet()
{
    SmtpReply reply;
    if (auto failure = read_reply(reply)) return failure;
    if (reply.code != 220) return refused(reply);
    stage_ = SmtpStage::Ehlo;

    const std::string name =
        ehlo_domain(QHostInfo::localHostName().toStdString(), QHostInfo::localDomainName().toStdString(),
                    transport_ ? transport_->local_address_literal() : address_literal(socket_->localAddress()));
    if (auto failure = command("EHLO " + name, reply)) return failure;
    if (reply.code == 250) {
        ehlo_lines_ = reply.lines;
        return std::nullopt;
    }
    // HELO is for a server that does not know EHLO and says so with a 5yz
    // (RFC 5321 §3.2). A server busy for now (4yz) or out of step (a line
    // without a code) is not one: it would greet HELO without AUTH and the
    // run would stop for the author over a passing fault.
    if (reply.code / 100 != 5) return refused(reply);
    if (auto failure = command("HELO " + name, reply)) return failure;
    if (reply.code != 250) return refused(reply);
    ehlo_lines_.clear();  // HELO announces no extensions, so no AUTH either
    return std::nullopt;
}

std::optional<SmtpFailure> SmtpClient::login(std::string_view user, std::string_view password)
{
    stage_ = SmtpStage::Auth;
    const AuthOffer offer = parse_auth_offer(ehlo_lines_);
    if (!offer.advertised || offer.to_try.empty()) {
        std::string names;
        for (const auto& name : offer.offered) names += (names.empty() ? "" : " ") + name;
        SmtpFailure failure = failed(offer.advertised ? "邮件服务器没有提供本程序支持的登录方式（AUTH " + names + "）"
                                                      : "邮件服务器不提供登录");
        failure.no_login_offered = true;
        return failure;
    }
    SmtpReply refusal;
    for (const AuthMechanism mechanism : offer.to_try) {
        SmtpReply reply;
        bool unusable = false;
        if (auto failure = authenticate(mechanism, user, password, reply, unusable)) return failure;
        if (reply.code == 235) return std::nullopt;
        refusal = std::move(reply);
        // A refusal of the code itself ends the login here.
        if (!unusable && !next_mechanism_may_follow(refusal.code)) break;
    }
    return refused(refusal, SmtpFailureKind::AuthenticationRefused);
}

std::optional<SmtpFailure> SmtpClient::authenticate(AuthMechanism mechanism, std::string_view user,
                                                    std::string_view password, SmtpReply& reply, bool& unusable)
{
    switch (mechanism) {
    case AuthMechanism::CramMd5: {
        if (auto failure = command("AUTH CRAM-MD5", reply)) return failure;
        if (reply.code != 334) break;
        const auto challenge = from_base64(reply.text());
        if (!challenge) {
            // Cancelled below before anything of the login was sent: the
            // mechanism cannot be used with this server, another may.
            unusable = true;
            break;
        }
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

std::optional<SmtpFailure> SmtpClient::send_mail(std::string_view from, std::string_view to, std::string_view message,
                                                 const std::function<bool()>& before_final_dot)
{
    SmtpReply reply;
    stage_ = SmtpStage::MailFrom;
    std::string mail_from = "MAIL FROM:<" + std::string(from) + ">";
    // The message's size up front (RFC 1870), so that a server whose limit
    // it passes refuses it here, before the work file goes up.
    if (ehlo_announces(ehlo_lines_, "SIZE")) mail_from += " SIZE=" + std::to_string(message.size());
    if (auto failure = command(mail_from, reply)) return failure;
    if (reply.code != 250) return refused(reply);

    stage_ = SmtpStage::RcptTo;
    if (auto failure = command("RCPT TO:<" + std::string(to) + ">", reply)) return failure;
    if (reply.code != 250 && reply.code != 251) {
        SmtpFailure failure = refused(reply, SmtpFailureKind::RecipientRefused);
        failure.text = std::string(to) + ": " + failure.text;
        return failure;
    }

    stage_ = SmtpStage::Data;
    if (auto failure = command("DATA", reply)) return failure;
    if (reply.code != 354) return refused(reply);
    in_message_ = true;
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
    // A server that has spoken during the message has answered something
    // other than its end; the "." is not sent, so it cannot take the mail.
    if (reply_waiting_unasked()) {
        in_step_ = false;
        return failed("邮件服务器在邮件发送完之前就作出了答复");
    }
    if (before_final_dot && !before_final_dot()) {
        in_step_ = false;
        SmtpFailure failure = failed("投稿记录无法先保存，邮件在发出前停下", SmtpFailureKind::Other);
        failure.held_back = true;
        return failure;
    }
    stage_ = SmtpStage::FinalDot;
    // The server may check the whole mail before it answers: its verdict is
    // waited for longer than any other reply, and the session's deadline
    // grows to cover that wait.
    ends_at_ = std::max(ends_at_, std::chrono::steady_clock::now() + route_.verdict_timeout);
    if (auto failure = write_all(scratch)) return failure;
    if (auto failure = read_reply(reply, route_.verdict_timeout)) return failure;
    in_message_ = false;
    // Every 2yz is acceptance (a "251 queued" too). What is not 2yz goes back
    // as the reply it is; only a 4yz or 5yz says the server does not have
    // the mail (see classify_smtp_failure).
    if (reply.code < 200 || reply.code > 299) return refused(reply);
    stage_ = SmtpStage::Quit;
    return std::nullopt;
}

std::optional<SmtpFailure> SmtpClient::quit()
{
    SmtpReply reply;
    stage_ = SmtpStage::Quit;
    auto failure = command("QUIT", reply);
    if (failure && peer_closed_)
        failure.reset();  // closing instead of answering is fine
    else if (!failure && reply.code != 221)
        failure = refused(reply);
    close();
    return failure;
}

void SmtpClient::close_after_failure()
{
    if (transport_) return close_transport_after_failure();
    if (!socket_) return;
    // In the middle of a message a QUIT would be taken as part of it; the
    // message is dropped by hanging up before its end.
    if (in_message_) {
        close();
        return;
    }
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
    if (transport_) {
        transport_->close();
        in_step_ = false;
        return;
    }
    if (!socket_) return;
    keep_tls_session();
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

void SmtpClient::keep_tls_session()
{
    // The server's newest ticket: with TLS 1.3 it comes after the handshake,
    // so it is read when the session ends.
    if (!verified_) return;
    const QByteArray ticket = socket_->sslConfiguration().sessionTicket();
    if (!ticket.isEmpty()) tls_sessions().keep(TlsSessions::key_of(route_), authorities_, ticket);
}

std::optional<SmtpFailure> SmtpClient::command(std::string_view line, SmtpReply& reply)
{
    if (reply_waiting_unasked()) {
        in_step_ = false;
        const std::string verb(line.substr(0, line.find(' ')));
        return failed("邮件服务器在" + (verb == "*" || stage_ == SmtpStage::Auth ? std::string("登录信息") : verb) +
                      "发出之前就作出了答复");
    }
    std::string bytes(line);
    bytes += "\r\n";
    if (auto failure = write_all(bytes)) return failure;
    return read_reply(reply);
}

std::optional<SmtpFailure> SmtpClient::write_all(std::string_view bytes)
{
    if (transport_) return write_to_transport(bytes);
    const auto size = static_cast<qint64>(bytes.size());
    if (socket_->write(bytes.data(), size) != size) {
        in_step_ = false;
        if (socket_->state() != QAbstractSocket::ConnectedState) {
            peer_closed_ = true;
            return failed(connection_closed_text(stage_));
        }
        return failed("向邮件服务器发送失败（" + socket_error_text(socket_->error()) + "）");
    }
    // The time-out applies to each stall, not to the whole message, so a slow
    // upload of the work file still goes through within the deadline.
    while (socket_->bytesToWrite() > 0) {
        if (!socket_->waitForBytesWritten(remaining_ms(wait_deadline(route_.timeout, ends_at_)))) {
            in_step_ = false;
            if (past_deadline()) return failed(past_deadline_text());
            if (socket_->error() == QAbstractSocket::SocketTimeoutError) {
                return failed("向邮件服务器发送数据时 " + duration_text(route_.timeout) + "没有进展");
            }
            if (socket_->state() != QAbstractSocket::ConnectedState ||
                socket_->error() == QAbstractSocket::RemoteHostClosedError) {
                peer_closed_ = true;
                return failed(connection_closed_text(stage_));
            }
            return failed("向邮件服务器发送失败（" + socket_error_text(socket_->error()) + "）");
        }
    }
    return std::nullopt;
}

std::optional<SmtpFailure> SmtpClient::read_reply(SmtpReply& reply) { return read_reply(reply, route_.timeout); }

std::optional<SmtpFailure> SmtpClient::read_reply(SmtpReply& reply, std::chrono::milliseconds timeout)
{
    if (transport_) return read_reply_from_transport(reply, timeout);
    // A whole reply must arrive within the time-out, so a server that sends
    // an endless line times out as surely as one that sends nothing.
    const QDeadlineTimer deadline = wait_deadline(timeout, ends_at_);
    // Whether the session's deadline, not this reply's own time-out, ends the wait.
    const bool deadline_first = std::chrono::steady_clock::now() + timeout > ends_at_;
    if (auto done = replies_.feed({})) {
        reply = std::move(*done);
        return std::nullopt;
    }
    bool received = replies_.held_bytes() > 0;
    const auto timed_out = [&] {
        in_step_ = false;
        if (deadline_first && past_deadline()) return failed(past_deadline_text());
        return failed(no_reply_text(received, duration_text(timeout)));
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
                return failed(connection_closed_text(stage_));
            }
            return failed("读取邮件服务器的答复失败（" + socket_error_text(socket_->error()) + "）");
        }
        const qint64 n = socket_->read(buffer, sizeof buffer);
        if (n < 0) {
            in_step_ = false;
            return failed("读取邮件服务器的答复失败（" + socket_error_text(socket_->error()) + "）");
        }
        received = received || n > 0;
        if (auto done = replies_.feed({buffer, static_cast<size_t>(n)})) {
            reply = std::move(*done);
            return std::nullopt;
        }
        if (deadline.hasExpired()) return timed_out();
    }
}
