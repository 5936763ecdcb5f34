#include "utils/sendEmail/smtp_client.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <QHostAddress>
#include <QHostInfo>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

#include "config/environment.h"
#include "utils/sendEmail/host_lookup.h"
#include "utils/sendEmail/smtp_transport.h"
#include "utils/sendEmail/socket_waits.h"
#include "utils/sendEmail/tls_client_context.h"
#include "utils/sendEmail/tls_host_name.h"
#include "utils/sendEmail/tls_stream.h"

namespace {

constexpr size_t kDataPieceBytes = size_t{64} * 1024;

// The longest wait after QUIT for the server to close its side.
constexpr int kCloseWaitMs = 1000;

// Why a connection failed, in the author's words.
std::string socket_error_text(int error)
{
    switch (error) {
    case ECONNREFUSED: return "连接被拒绝";
    case ECONNRESET:
    case EPIPE: return "连接被对方关闭";
    case ETIMEDOUT: return "连接超时";
    default: return "网络错误";
    }
}

// Why a certificate was refused, in the author's words.
std::string certificate_error_text(int error)
{
    switch (error) {
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return "证书不是签发给该服务器的";
    case X509_V_ERR_CERT_HAS_EXPIRED: return "证书已过期";
    case X509_V_ERR_CERT_NOT_YET_VALID: return "证书尚未生效";
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN: return "证书是自签名的";
    case X509_V_ERR_CERT_REVOKED: return "证书已被吊销";
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_CERT_UNTRUSTED: return "证书不是由可信的机构签发的";
    default: return "证书不受信任";
    }
}

// The errors of a refused certificate in the order the author reads them:
// what is wrong with the chain first, then whether it is for this host.
std::vector<int> in_reading_order(std::vector<int> errors)
{
    std::stable_partition(errors.begin(), errors.end(), [](int e) {
        return e != X509_V_ERR_HOSTNAME_MISMATCH && e != X509_V_ERR_IP_ADDRESS_MISMATCH;
    });
    return errors;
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
// with the same context (the same version of the trusted authorities). A
// resumed session carries the certificate it was verified with, whose names
// are checked again at every connection (the stream's check and open()'s);
// a server that cannot resume the session, such as another one in its
// place, makes the full handshake, certificate and all.
class TlsSessions {
public:
    static std::string key_of(const SmtpRoute& route)
    {
        return route.host + '\n' + std::to_string(route.port) + '\n' + route.ca_file;
    }

    // The session kept for `key` and `context` (the caller's to free), or null.
    SSL_SESSION* find(const std::string& key, const std::shared_ptr<const TlsClientContext>& context)
    {
        std::lock_guard lock(mutex_);
        const auto it = kept_.find(key);
        if (it == kept_.end() || it->second.context != context) return nullptr;
        SSL_SESSION_up_ref(it->second.session.get());
        return it->second.session.get();
    }
    // Takes `session` over.
    void keep(const std::string& key, std::shared_ptr<const TlsClientContext> context, SSL_SESSION* session)
    {
        std::lock_guard lock(mutex_);
        kept_[key] = {std::move(context), Session(session)};
    }
    void forget(const std::string& key)
    {
        std::lock_guard lock(mutex_);
        kept_.erase(key);
    }

private:
    struct FreeSession {
        void operator()(SSL_SESSION* session) const { SSL_SESSION_free(session); }
    };
    using Session = std::unique_ptr<SSL_SESSION, FreeSession>;
    struct Kept {
        std::shared_ptr<const TlsClientContext> context;
        Session session;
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
    if (stream_) stream_->abort();
}

std::optional<SmtpFailure> SmtpClient::open()
{
    stage_ = SmtpStage::Connect;
    // The snapshot is held while its transport is made.
    if (const std::shared_ptr<const Environment> env = environment(); env->smtp_transport) {
        return open_transport(env->smtp_transport());
    }
    if (auto failure = connect_encrypted()) return failure;
    // The handshake's check has passed, but it also takes the common name
    // beside DNS entries; this one is as strict as the service's HTTPS.
    // Nothing, not even QUIT, goes to a server that fails it.
    stage_ = SmtpStage::Tls;
    const CertificateNames names = certificate_names(stream_->peer_certificate());
    if (!certificate_names_match(route_.host, names)) {
        tls_sessions().forget(TlsSessions::key_of(route_));
        stream_->abort();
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
    // Made once per version of the trust file and shared by every connection.
    context_ = tls_client_context(route_.ca_file);
    if (!context_) return failed("无法读取根证书文件 " + route_.ca_file, SmtpFailureKind::Other);
    const std::string key = TlsSessions::key_of(route_);

    // The look-up, connecting and the handshake share one time-out. The
    // name is looked up here, within it, because the resolver would
    // otherwise wait with no limit at all.
    const auto until = std::min(ends_at_, std::chrono::steady_clock::now() + route_.timeout);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    const auto addresses = look_up_host(route_.host, std::max(left, std::chrono::milliseconds(1)));
    if (!addresses) {
        if (past_deadline()) return failed(past_deadline_text(), SmtpFailureKind::Other);
        return failed("找不到邮件服务器 " + route_.host + "（" + addresses.error() + "）", SmtpFailureKind::Other);
    }
    std::string last_error;
    for (const QHostAddress& address : *addresses) {
        stream_ = std::make_unique<TlsStream>(context_);
        SSL_SESSION* session = tls_sessions().find(key, context_);
        // Implicit TLS: the handshake starts as soon as TCP stands, and the
        // certificate must be issued for the host name, not the address.
        const auto failure = stream_->open(address, route_.port, route_.host, session, until);
        if (session != nullptr) SSL_SESSION_free(session);
        if (!failure) return std::nullopt;
        const bool certificate_refused = failure->kind == TlsStream::OpenFailure::Kind::Certificate;
        last_error = describe_connect_failure(*failure);
        stream_->abort();
        // Once TCP stands, the handshake is this server's answer, not a route
        // that failed: no other address is tried.
        if (certificate_refused || failure->tcp_stood) {
            if (certificate_refused) tls_sessions().forget(key);
            stage_ = SmtpStage::Tls;
            SmtpFailure refusal = failed(last_error, SmtpFailureKind::Other);
            refusal.certificate_refused = certificate_refused;
            return refusal;
        }
        if (std::chrono::steady_clock::now() >= until) break;
    }
    return failed(last_error, SmtpFailureKind::Other);
}

std::string SmtpClient::describe_connect_failure(const TlsStream::OpenFailure& failure) const
{
    using Kind = TlsStream::OpenFailure::Kind;
    const std::string where = route_.host + ":" + std::to_string(route_.port);
    switch (failure.kind) {
    case Kind::Certificate: {
        std::string text = "邮件服务器 " + where + " 的证书无法验证（";
        const std::vector<int> errors = in_reading_order(failure.certificate_errors);
        for (size_t i = 0; i < errors.size(); ++i) {
            if (i > 0) text += "；";
            text += certificate_error_text(errors[i]);
        }
        return text + "）";
    }
    case Kind::TimedOut:
        if (past_deadline()) return past_deadline_text();
        return "无法连接邮件服务器 " + where + "（" + duration_text(route_.timeout) + "内没有连上）";
    case Kind::Closed: return "无法连接邮件服务器 " + where + "（连接被对方关闭）";
    case Kind::Handshake: return "无法连接邮件服务器 " + where + "（加密连接建立失败）";
    case Kind::Tcp: break;
    }
    return "无法连接邮件服务器 " + where + "（" + socket_error_text(stream_->error()) + "）";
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
    return replies_.held_bytes() > 0 || stream_->bytes_waiting();
}

std::optional<SmtpFailure> SmtpClient::greet()
{
    SmtpReply reply;
    if (auto failure = read_reply(reply)) return failure;
    if (reply.code != 220) return refused(reply);
    stage_ = SmtpStage::Ehlo;

    const std::string name =
        ehlo_domain(QHostInfo::localHostName().toStdString(), QHostInfo::localDomainName().toStdString(),
                    transport_ ? transport_->local_address_literal() : address_literal(stream_->local_address()));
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
    if (!stream_) return;
    // In the middle of a message a QUIT would be taken as part of it; the
    // message is dropped by hanging up before its end.
    if (in_message_) {
        close();
        return;
    }
    if (stream_->connected()) {
        if (in_step_) {
            SmtpReply ignored;
            (void)command("QUIT", ignored);
        } else {
            // The replies are out of step (or the server is silent): say QUIT
            // but do not wait for an answer that may never come.
            (void)stream_->write_all("QUIT\r\n", std::chrono::milliseconds(kCloseWaitMs),
                                     std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseWaitMs));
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
    if (!stream_) return;
    keep_tls_session();
    if (in_step_) {
        stream_->shut_down();
    } else {
        stream_->abort();
    }
    stream_.reset();
    in_step_ = false;
}

void SmtpClient::keep_tls_session()
{
    // The server's newest ticket: with TLS 1.3 it comes after the handshake,
    // so it is read when the session ends.
    if (!verified_ || !stream_->connected()) return;
    if (SSL_SESSION* session = stream_->take_session()) {
        tls_sessions().keep(TlsSessions::key_of(route_), context_, session);
    }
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
    // The time-out applies to each stall, not to the whole message, so a slow
    // upload of the work file still goes through within the deadline.
    switch (stream_->write_all(bytes, route_.timeout, ends_at_)) {
    case TlsStream::Io::Done: return std::nullopt;
    case TlsStream::Io::TimedOut:
        in_step_ = false;
        if (past_deadline()) return failed(past_deadline_text());
        return failed("向邮件服务器发送数据时 " + duration_text(route_.timeout) + "没有进展");
    case TlsStream::Io::Closed:
        in_step_ = false;
        peer_closed_ = true;
        return failed(connection_closed_text(stage_));
    case TlsStream::Io::Failed: break;
    }
    in_step_ = false;
    return failed("向邮件服务器发送失败（" + socket_error_text(stream_->error()) + "）");
}

std::optional<SmtpFailure> SmtpClient::read_reply(SmtpReply& reply) { return read_reply(reply, route_.timeout); }

std::optional<SmtpFailure> SmtpClient::read_reply(SmtpReply& reply, std::chrono::milliseconds timeout)
{
    if (transport_) return read_reply_from_transport(reply, timeout);
    // A whole reply must arrive within the time-out, so a server that sends
    // an endless line times out as surely as one that sends nothing.
    const auto now = std::chrono::steady_clock::now();
    // Whether the session's deadline, not this reply's own time-out, ends the wait.
    const bool deadline_first = now + timeout > ends_at_;
    const auto until = std::min(ends_at_, now + timeout);
    if (auto done = replies_.feed({})) {
        reply = std::move(*done);
        return std::nullopt;
    }
    bool received = replies_.held_bytes() > 0;
    std::string bytes;
    for (;;) {
        bytes.clear();
        switch (stream_->read(bytes, until)) {
        case TlsStream::Io::Done: break;
        case TlsStream::Io::TimedOut:
            in_step_ = false;
            if (deadline_first && past_deadline()) return failed(past_deadline_text());
            return failed(no_reply_text(received, duration_text(timeout)));
        case TlsStream::Io::Closed:
            in_step_ = false;
            peer_closed_ = !received;
            return failed(connection_closed_text(stage_));
        case TlsStream::Io::Failed:
            in_step_ = false;
            return failed("读取邮件服务器的答复失败（" + socket_error_text(stream_->error()) + "）");
        }
        received = true;
        if (auto done = replies_.feed(bytes)) {
            reply = std::move(*done);
            return std::nullopt;
        }
    }
}
