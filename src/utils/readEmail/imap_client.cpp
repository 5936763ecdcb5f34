#include "utils/readEmail/imap_client.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>

#include <algorithm>
#include <charconv>
#include <climits>

#include "config/settings.h"
#include "utils/readEmail/imap_text.h"
#include "utils/sendEmail/host_lookup.h"
#include "utils/sendEmail/socket_waits.h"
#include "utils/sendEmail/tls_client_config.h"
#include "utils/sendEmail/tls_host_name.h"

namespace {

constexpr int kCloseWaitMs = 1000;

std::optional<uint32_t> number_of(std::string_view text)
{
    uint32_t n = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), n);
    if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) return std::nullopt;
    return n;
}

// The words of the first line after the tag: "* 3 EXISTS" gives {"3", "EXISTS"}.
std::vector<std::string> words_of(const ImapResponse& response, size_t count)
{
    std::vector<std::string> words;
    const std::string& line = response.first_line();
    size_t at = line.find(' ');
    while (at != std::string::npos && words.size() < count) {
        const size_t next = line.find(' ', at + 1);
        words.push_back(line.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
        at = next;
    }
    return words;
}

// Whether the FETCH items ask only for what leaves the mail as it is: a
// bare BODY[...] or BINARY[...], RFC822 and RFC822.TEXT set \Seen.
bool only_peeks(std::string_view items)
{
    const std::string upper = imap_upper(items);
    if (upper.find("BODY[") != std::string::npos || upper.find("BINARY[") != std::string::npos) return false;
    for (size_t at = upper.find("RFC822"); at != std::string::npos; at = upper.find("RFC822", at + 1)) {
        const std::string_view rest = std::string_view(upper).substr(at + 6);
        if (rest.rfind(".SIZE", 0) != 0 && rest.rfind(".HEADER", 0) != 0) return false;
    }
    return true;
}

}  // namespace

bool ImapFolder::has_attribute(std::string_view attribute) const
{
    return std::any_of(attributes.begin(), attributes.end(),
                       [&](const std::string& a) { return imap_upper(a) == imap_upper(attribute); });
}

const ImapValue* ImapFetched::item(std::string_view name) const
{
    const std::string upper = imap_upper(name);
    for (const auto& [key, value] : items) {
        if (key == upper) return &value;
    }
    return nullptr;
}

const ImapValue* ImapFetched::item_starting(std::string_view prefix) const
{
    const std::string upper = imap_upper(prefix);
    for (const auto& [key, value] : items) {
        if (key.rfind(upper, 0) == 0) return &value;
    }
    return nullptr;
}

std::optional<uint32_t> ImapFetched::uid() const
{
    const ImapValue* value = item("UID");
    if (!value || value->kind != ImapValue::Kind::Atom) return std::nullopt;
    return number_of(value->text);
}

ImapClient::ImapClient(ImapRoute route, std::chrono::milliseconds deadline)
    : route_(std::move(route)), deadline_(deadline), ends_at_(std::chrono::steady_clock::now() + deadline)
{
}

ImapClient::~ImapClient()
{
    if (socket_) socket_->abort();
}

std::string ImapClient::where() const { return route_.host + ":" + std::to_string(route_.port); }

bool ImapClient::past_deadline() const { return std::chrono::steady_clock::now() >= ends_at_; }

ImapFailure ImapClient::failed(ImapFailureKind kind, std::string text) const { return {kind, std::move(text), {}}; }

ImapFailure ImapClient::refused(std::string_view what, const ImapStatusLine& status) const
{
    return {ImapFailureKind::Protocol, std::string(what) + " was refused: " + status.status + " " + status.text,
            status.text};
}

std::string ImapClient::next_tag() { return "a" + std::to_string(++tag_number_); }

bool ImapClient::offers(std::string_view capability) const
{
    const std::string upper = imap_upper(capability);
    return std::find(capabilities_.begin(), capabilities_.end(), upper) != capabilities_.end();
}

std::optional<ImapFailure> ImapClient::open()
{
    if (auto failure = connect_encrypted()) return failure;
    // Qt's check has passed; this one is as strict as the SMTP side's, and a
    // server that fails it is sent nothing at all.
    const CertificateNames names = names_of(socket_->peerCertificate());
    if (!certificate_names_match(route_.host, names)) {
        socket_->abort();
        return failed(ImapFailureKind::Tls, "the TLS certificate of " + where() + " is not issued for " + route_.host);
    }
    in_step_ = true;
    return read_greeting();
}

std::optional<ImapFailure> ImapClient::connect_encrypted()
{
    // The mail client's own settings: trust, verification and key-exchange groups.
    const TlsClientConfig made = tls_client_config(route_.ca_file);
    if (!made.usable) return failed(ImapFailureKind::Tls, "cannot read CA certificates from " + route_.ca_file);
    const QSslConfiguration config = made.config;

    const QDeadlineTimer deadline = wait_deadline(route_.timeout, ends_at_);
    const auto addresses = look_up_host(route_.host, std::chrono::milliseconds(std::max(remaining_ms(deadline), 1)));
    if (!addresses) return failed(ImapFailureKind::Network, "cannot look up " + route_.host + ": " + addresses.error());
    std::string last_error = "cannot connect to " + where();
    for (const QHostAddress& address : *addresses) {
        socket_ = std::make_unique<QSslSocket>();
        socket_->setSslConfiguration(config);
        socket_->connectToHostEncrypted(address.toString(), static_cast<quint16>(route_.port),
                                        QString::fromStdString(route_.host));
        if (socket_->waitForEncrypted(remaining_ms(deadline))) return std::nullopt;
        const auto errors = socket_->sslHandshakeErrors();
        const bool tcp_stood = socket_->state() == QAbstractSocket::ConnectedState;
        if (!errors.isEmpty()) {
            std::string text = "the TLS certificate of " + where() + " does not verify: ";
            for (qsizetype i = 0; i < errors.size(); ++i) {
                text += (i > 0 ? "; " : "") + errors[i].errorString().toStdString();
            }
            socket_->abort();
            return failed(ImapFailureKind::Tls, text);
        }
        if (deadline.hasExpired() || socket_->error() == QAbstractSocket::SocketTimeoutError) {
            last_error = "connecting to " + where() + " timed out after " + duration_text(route_.timeout);
        } else {
            last_error = "cannot connect to " + where() + ": " + socket_->errorString().toStdString();
        }
        socket_->abort();
        // Once TCP stands, a failed handshake is this server's answer: no
        // other address is tried.
        if (tcp_stood) return failed(ImapFailureKind::Tls, "the TLS handshake with " + where() + " failed");
        if (deadline.hasExpired()) break;
    }
    return failed(ImapFailureKind::Network, last_error);
}

std::optional<ImapFailure> ImapClient::read_greeting()
{
    ImapResponse response;
    if (auto failure = read_response(response)) return failure;
    const auto status = parse_status_line(response);
    if (!status || status->tag != "*" || (status->status != "OK" && status->status != "PREAUTH")) {
        in_step_ = false;
        const ImapFailureKind kind =
            status && status->status == "BYE" ? ImapFailureKind::Network : ImapFailureKind::Protocol;
        return ImapFailure{kind, "the greeting of " + where() + " is not OK", status ? status->text : std::string()};
    }
    return std::nullopt;
}

std::optional<ImapFailure> ImapClient::login(std::string_view mailbox, std::string_view code)
{
    const auto user = imap_quoted(mailbox);
    const auto password = imap_quoted(code);
    if (!user || !password) {
        return failed(ImapFailureKind::Local, "the mailbox or its code holds characters an IMAP login cannot carry");
    }
    ImapStatusLine status;
    if (auto failure = command("LOGIN " + *user + " " + *password, {}, status, "LOGIN")) return failure;
    if (status.status != "OK") {
        return ImapFailure{ImapFailureKind::LoginRefused, "the login was refused: " + status.status + " " + status.text,
                           status.text};
    }
    // 163 opens no folder for a session that has not named its program; an
    // answer other than OK changes nothing here.
    const std::string id = "ID (\"name\" \"Scrivora Client\" \"version\" \"" + std::string(VERSION_TEXT) + "\")";
    if (auto failure = command(id, {}, status)) return failure;

    capabilities_.clear();
    const auto on_capability = [this](const ImapResponse& response) -> std::optional<ImapFailure> {
        const auto words = words_of(response, 1);
        if (words.empty() || imap_upper(words[0]) != "CAPABILITY") return common_untagged(response);
        const std::string& line = response.first_line();
        size_t at = line.find(' ', 2);
        while (at != std::string::npos) {
            const size_t next = line.find(' ', at + 1);
            const std::string word = line.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
            if (!word.empty()) capabilities_.push_back(imap_upper(word));
            at = next;
        }
        return std::nullopt;
    };
    if (auto failure = command("CAPABILITY", on_capability, status)) return failure;
    if (status.status != "OK") return refused("CAPABILITY", status);
    return std::nullopt;
}

std::optional<ImapFailure> ImapClient::list_folders(std::vector<ImapFolder>& folders)
{
    folders.clear();
    const auto on_list = [&](const ImapResponse& response) -> std::optional<ImapFailure> {
        const auto words = words_of(response, 1);
        if (words.empty() || imap_upper(words[0]) != "LIST") return common_untagged(response);
        const Result<std::vector<ImapValue>> values = parse_imap_values(response, 2);
        if (!values || values->size() != 3 || (*values)[0].kind != ImapValue::Kind::List ||
            (*values)[2].kind == ImapValue::Kind::List) {
            return failed(ImapFailureKind::Protocol,
                          "a LIST response does not parse" + (values.error().empty() ? "" : ": " + values.error()));
        }
        ImapFolder folder;
        for (const ImapValue& attribute : (*values)[0].items) folder.attributes.push_back(attribute.text);
        folder.wire_name = (*values)[2].text;
        folder.display_name = decode_modified_utf7(folder.wire_name);
        folders.push_back(std::move(folder));
        return std::nullopt;
    };
    ImapStatusLine status;
    if (auto failure = command("LIST \"\" \"*\"", on_list, status)) return failure;
    if (status.status != "OK") return refused("LIST", status);
    return std::nullopt;
}

std::optional<ImapFailure> ImapClient::examine(const std::string& wire_name, ImapFolderState& state)
{
    const auto name = imap_quoted(wire_name);
    if (!name) return failed(ImapFailureKind::Local, "a folder name that cannot be sent back: " + wire_name);
    state = {};
    bool uid_validity_given = false;
    const auto on_examine = [&](const ImapResponse& response) -> std::optional<ImapFailure> {
        if (const auto status = parse_status_line(response); status && status->status == "OK") {
            const auto [code, argument] = split_code(status->code);
            if (code == "UIDVALIDITY") {
                const auto n = number_of(argument);
                if (n) state.uid_validity = *n;
                uid_validity_given = n.has_value();
            }
            if (code == "UIDNEXT") state.uid_next = number_of(argument);
            return std::nullopt;
        }
        return common_untagged(response);
    };
    exists_ = 0;
    ImapStatusLine status;
    if (auto failure = command("EXAMINE " + *name, on_examine, status)) return failure;
    if (status.status != "OK") return refused("EXAMINE " + wire_name, status);
    if (!uid_validity_given) return failed(ImapFailureKind::Protocol, "EXAMINE " + wire_name + " gave no UIDVALIDITY");
    state.exists = exists_;
    exists_seen_ = exists_;
    return std::nullopt;
}

std::optional<ImapFailure> ImapClient::fetch(const std::string& set, const std::string& items, bool by_uid,
                                             std::vector<ImapFetched>& fetched)
{
    fetched.clear();
    if (!only_peeks(items)) return failed(ImapFailureKind::Local, "a FETCH that would change the mail: " + items);
    const auto on_fetch = [&](const ImapResponse& response) -> std::optional<ImapFailure> {
        const auto words = words_of(response, 2);
        if (words.size() < 2 || imap_upper(words[1]) != "FETCH") return common_untagged(response);
        const auto sequence = number_of(words[0]);
        Result<std::vector<ImapValue>> values = parse_imap_values(response, 3);
        if (!sequence || !values || values->size() != 1 || (*values)[0].kind != ImapValue::Kind::List ||
            (*values)[0].items.size() % 2 != 0) {
            return failed(ImapFailureKind::Protocol,
                          "a FETCH response does not parse" + (values.error().empty() ? "" : ": " + values.error()));
        }
        ImapFetched one;
        one.sequence = *sequence;
        auto& list = (*values)[0].items;
        for (size_t i = 0; i + 1 < list.size(); i += 2) {
            one.items.emplace_back(imap_upper(list[i].text), std::move(list[i + 1]));
        }
        fetched.push_back(std::move(one));
        return std::nullopt;
    };
    ImapStatusLine status;
    if (auto failure = command((by_uid ? "UID FETCH " : "FETCH ") + set + " " + items, on_fetch, status))
        return failure;
    if (status.status != "OK") return refused("FETCH", status);
    return std::nullopt;
}

std::optional<ImapFailure> ImapClient::idle(std::chrono::milliseconds wait, bool& new_mail)
{
    new_mail = false;
    const std::string tag = next_tag();
    if (auto failure = send_line(tag + " IDLE")) return failure;
    // Untagged data may come before the go-ahead.
    for (;;) {
        ImapResponse response;
        if (auto failure = read_response(response)) return failure;
        if (response.tag() == "+") break;
        if (response.tag() == tag) {
            const auto status = parse_status_line(response);
            return refused("IDLE", status.value_or(ImapStatusLine{tag, "BAD", {}, {}}));
        }
        if (auto failure = common_untagged(response)) return failure;
    }
    const auto until = std::chrono::steady_clock::now() + wait;
    while (exists_ <= exists_seen_) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds(0)) break;
        ImapResponse response;
        bool timed_out = false;
        if (auto failure = read_response(response, left, &timed_out)) return failure;
        if (timed_out) break;
        if (auto failure = common_untagged(response)) return failure;
    }
    if (auto failure = send_line("DONE")) return failure;
    for (;;) {
        ImapResponse response;
        if (auto failure = read_response(response)) return failure;
        if (response.tag() == tag) {
            const auto status = parse_status_line(response);
            if (!status || status->status != "OK") {
                return refused("IDLE", status.value_or(ImapStatusLine{tag, "BAD", {}, {}}));
            }
            break;
        }
        if (auto failure = common_untagged(response)) return failure;
    }
    new_mail = exists_ > exists_seen_;
    exists_seen_ = exists_;
    return std::nullopt;
}

std::optional<ImapFailure> ImapClient::noop(bool& new_mail)
{
    ImapStatusLine status;
    if (auto failure = command("NOOP", {}, status)) return failure;
    if (status.status != "OK") return refused("NOOP", status);
    new_mail = exists_ > exists_seen_;
    exists_seen_ = exists_;
    return std::nullopt;
}

std::optional<ImapFailure> ImapClient::poll(std::chrono::milliseconds wait, std::chrono::milliseconds period,
                                            bool& new_mail)
{
    new_mail = false;
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds(0)) return std::nullopt;
        ImapResponse response;
        bool timed_out = false;
        if (auto failure = read_response(response, std::min(left, period), &timed_out)) return failure;
        if (!timed_out) {
            if (auto failure = common_untagged(response)) return failure;
            continue;
        }
        if (auto failure = noop(new_mail)) return failure;
        if (new_mail) return std::nullopt;
    }
}

std::optional<ImapFailure> ImapClient::logout()
{
    logging_out_ = true;
    ImapStatusLine status;
    auto failure = command("LOGOUT", {}, status);
    close();
    // A server that hangs up after its BYE has said all it had to.
    if (failure && failure->kind == ImapFailureKind::Network) return std::nullopt;
    return failure;
}

void ImapClient::close_after_failure()
{
    if (!socket_) return;
    if (in_step_ && socket_->state() == QAbstractSocket::ConnectedState) {
        logging_out_ = true;
        ImapStatusLine ignored;
        (void)command("LOGOUT", {}, ignored);
    }
    close();
}

void ImapClient::close()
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

std::optional<ImapFailure> ImapClient::common_untagged(const ImapResponse& response)
{
    if (response.tag() != "*") {
        in_step_ = false;
        return failed(ImapFailureKind::Protocol, "a response out of place from " + where());
    }
    const auto words = words_of(response, 2);
    if (words.size() >= 2 && imap_upper(words[1]) == "EXISTS") {
        if (const auto n = number_of(words[0])) exists_ = *n;
        return std::nullopt;
    }
    if (words.size() >= 2 && imap_upper(words[1]) == "EXPUNGE") {
        if (exists_ > 0) --exists_;
        if (exists_seen_ > exists_) exists_seen_ = exists_;
        return std::nullopt;
    }
    if (!words.empty() && imap_upper(words[0]) == "BYE" && !logging_out_) {
        const auto status = parse_status_line(response);
        in_step_ = false;
        return ImapFailure{ImapFailureKind::Network, where() + " ended the session: " + (status ? status->text : ""),
                           status ? status->text : std::string()};
    }
    return std::nullopt;  // FLAGS, RECENT, ID, other OK codes: nothing to act on
}

std::optional<ImapFailure> ImapClient::command(const std::string& line, const UntaggedHandler& on_untagged,
                                               ImapStatusLine& status, std::string_view shown)
{
    const std::string tag = next_tag();
    const std::string verb = shown.empty() ? line.substr(0, line.find(' ')) : std::string(shown);
    if (auto failure = send_line(tag + " " + line)) {
        failure->text = verb + ": " + failure->text;
        return failure;
    }
    answer_bytes_ = 0;
    for (;;) {
        ImapResponse response;
        if (auto failure = read_response(response)) {
            failure->text = verb + ": " + failure->text;
            return failure;
        }
        if (response.tag() == tag) {
            const auto parsed = parse_status_line(response);
            if (!parsed || (parsed->status != "OK" && parsed->status != "NO" && parsed->status != "BAD")) {
                in_step_ = false;
                return failed(ImapFailureKind::Protocol, verb + ": the tagged response does not parse");
            }
            status = *parsed;
            return std::nullopt;
        }
        for (const auto& l : response.lines) answer_bytes_ += l.size();
        for (const auto& l : response.literals) answer_bytes_ += l.size();
        if (answer_bytes_ > kMaxAnswerBytes) {
            in_step_ = false;
            return failed(ImapFailureKind::Protocol,
                          verb + ": more than " + std::to_string(kMaxAnswerBytes) + " bytes in answer");
        }
        auto failure = on_untagged ? on_untagged(response) : common_untagged(response);
        if (failure) {
            in_step_ = false;
            failure->text = verb + ": " + failure->text;
            return failure;
        }
    }
}

std::optional<ImapFailure> ImapClient::send_line(const std::string& line)
{
    const std::string bytes = line + "\r\n";
    const auto size = static_cast<qint64>(bytes.size());
    if (socket_->write(bytes.data(), size) != size) {
        in_step_ = false;
        return failed(ImapFailureKind::Network, "sending to " + where() + " failed");
    }
    while (socket_->bytesToWrite() > 0) {
        if (!socket_->waitForBytesWritten(remaining_ms(wait_deadline(route_.timeout, ends_at_)))) {
            in_step_ = false;
            if (past_deadline()) {
                return failed(ImapFailureKind::Network, "the session did not end within " + duration_text(deadline_));
            }
            return failed(ImapFailureKind::Network, "sending to " + where() + " failed or stalled");
        }
    }
    return std::nullopt;
}

std::optional<ImapFailure> ImapClient::read_response(ImapResponse& response,
                                                     std::optional<std::chrono::milliseconds> idle_wait,
                                                     bool* timed_out)
{
    if (auto done = reader_.feed({})) {
        response = std::move(*done);
        return std::nullopt;
    }
    const auto wait = idle_wait ? std::min(*idle_wait, std::chrono::milliseconds(INT_MAX)) : route_.timeout;
    const QDeadlineTimer deadline = wait_deadline(wait, ends_at_);
    const auto timed_out_failure = [&] {
        in_step_ = false;
        if (past_deadline()) {
            return failed(ImapFailureKind::Network, "the session did not end within " + duration_text(deadline_));
        }
        return failed(ImapFailureKind::Network,
                      "no complete response from " + where() + " within " + duration_text(route_.timeout));
    };
    char buffer[16384];
    for (;;) {
        if (socket_->bytesAvailable() == 0 && !socket_->waitForReadyRead(remaining_ms(deadline))) {
            if (deadline.hasExpired() || socket_->error() == QAbstractSocket::SocketTimeoutError) {
                if (idle_wait && timed_out && !past_deadline() && reader_.held_bytes() == 0) {
                    *timed_out = true;
                    return std::nullopt;
                }
                return timed_out_failure();
            }
            in_step_ = false;
            return failed(ImapFailureKind::Network, where() + " closed the connection");
        }
        const qint64 n = socket_->read(buffer, sizeof buffer);
        if (n < 0) {
            in_step_ = false;
            return failed(ImapFailureKind::Network, "reading from " + where() + " failed");
        }
        if (auto done = reader_.feed({buffer, static_cast<size_t>(n)})) {
            response = std::move(*done);
            return std::nullopt;
        }
        if (!reader_.error().empty()) {
            in_step_ = false;
            return failed(ImapFailureKind::Protocol,
                          "the response of " + where() + " is unreadable: " + reader_.error());
        }
        if (deadline.hasExpired()) return timed_out_failure();
    }
}
