// One IMAP session over implicit TLS on a blocking QSslSocket, in the order
// both providers need: connect and verify the certificate, read the
// greeting before writing anything, LOGIN, ID, CAPABILITY (163 answers
// nothing before the login, and refuses to open a folder without ID), then
// LIST, EXAMINE and FETCH with BODY.PEEK only, IDLE or NOOP, LOGOUT.
//
// The session only reads: no command that marks, moves, copies, deletes or
// opens a folder for writing (STORE, COPY, MOVE, EXPUNGE, SELECT) exists
// here, nor SEARCH, which 163 answers empty without an error.
//
// Each step returns the failure that ends the session, or nullopt. After a
// failure call close_after_failure(); after the last step, logout(). Every
// wait is limited by the route's time-out (connecting and the handshake
// together, each response, each stall while sending), and the whole session
// by its deadline, counted from construction. Every response is bounded in
// size (ImapResponseReader), and so is all a command's answer together.
//
// The code given to login() goes into the LOGIN command and nowhere else:
// no failure text, and nothing this session keeps, holds it.
#pragma once

#include <QList>
#include <QSslCertificate>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/environment.h"
#include "utils/readEmail/imap_failure.h"
#include "utils/readEmail/imap_response.h"

class QSslSocket;

struct ImapFolder {
    std::string wire_name;                // as LIST gave it: what EXAMINE needs
    std::string display_name;             // decoded from modified UTF-7
    std::vector<std::string> attributes;  // e.g. "\\Sent", "\\Junk", "\\Noselect", as sent

    bool has_attribute(std::string_view attribute) const;
};

struct ImapFolderState {
    uint32_t uid_validity = 0;
    std::optional<uint32_t> uid_next;  // 163 gives none
    uint32_t exists = 0;
};

// One FETCH response: its sequence number and its items by name (upper
// case, e.g. "UID", "INTERNALDATE", "BODY[HEADER.FIELDS (FROM)]").
struct ImapFetched {
    uint32_t sequence = 0;
    std::vector<std::pair<std::string, ImapValue>> items;

    const ImapValue* item(std::string_view name) const;
    // The item whose name starts so, e.g. "BODY[" for the only section asked for.
    const ImapValue* item_starting(std::string_view prefix) const;
    std::optional<uint32_t> uid() const;
};

class ImapClient {
public:
    // The bytes all untagged responses to one command may hold together.
    static constexpr size_t kMaxAnswerBytes = size_t{32} * 1024 * 1024;

    ImapClient(ImapRoute route, std::chrono::milliseconds deadline);
    ~ImapClient();
    ImapClient(const ImapClient&) = delete;
    ImapClient& operator=(const ImapClient&) = delete;

    // TCP, the TLS handshake with chain and host-name verification, and the
    // greeting. Nothing is written before the greeting has been read.
    std::optional<ImapFailure> open();

    // LOGIN with the mailbox and its code; then ID with the program's name
    // and version (an ID the server refuses is no failure); then CAPABILITY.
    // A NO to LOGIN is LoginRefused with the server's text.
    std::optional<ImapFailure> login(std::string_view mailbox, std::string_view code);
    bool offers(std::string_view capability) const;

    std::optional<ImapFailure> list_folders(std::vector<ImapFolder>& folders);
    // Opens the folder read-only by its wire name.
    std::optional<ImapFailure> examine(const std::string& wire_name, ImapFolderState& state);

    // FETCH (or UID FETCH) of `set` with `items` ("(UID INTERNALDATE)"…).
    // `items` may name BODY.PEEK sections only: never a bare BODY[...] or
    // RFC822, which would mark the mail read.
    std::optional<ImapFailure> fetch(const std::string& set, const std::string& items, bool by_uid,
                                     std::vector<ImapFetched>& fetched);

    // Waits up to `wait` in IDLE for the server to announce new mail in the
    // open folder; `new_mail` says whether it did. Only when offers("IDLE").
    std::optional<ImapFailure> idle(std::chrono::milliseconds wait, bool& new_mail);
    // NOOP; `new_mail` when the open folder has grown since it was opened
    // or last asked.
    std::optional<ImapFailure> noop(bool& new_mail);
    // Without IDLE: a NOOP every `period` until mail comes or `wait` ends,
    // reading whatever the server announces meanwhile.
    std::optional<ImapFailure> poll(std::chrono::milliseconds wait, std::chrono::milliseconds period, bool& new_mail);

    std::optional<ImapFailure> logout();
    void close_after_failure();

private:
    using UntaggedHandler = std::function<std::optional<ImapFailure>(const ImapResponse&)>;

    std::optional<ImapFailure> connect_encrypted();
    std::optional<ImapFailure> read_greeting();
    // Sends "tag line", hands each untagged response to `on_untagged` and
    // answers the tagged status in `status`. `shown` stands for the line in
    // failures (the LOGIN line holds the code).
    std::optional<ImapFailure> command(const std::string& line, const UntaggedHandler& on_untagged,
                                       ImapStatusLine& status, std::string_view shown = {});
    std::optional<ImapFailure> send_line(const std::string& line);
    // `idle_wait`: a wait that may end without a response (IDLE): `timed_out`
    // is then set and no failure returned.
    std::optional<ImapFailure> read_response(ImapResponse& response,
                                             std::optional<std::chrono::milliseconds> idle_wait = std::nullopt,
                                             bool* timed_out = nullptr);
    std::optional<ImapFailure> common_untagged(const ImapResponse& response);
    std::string next_tag();
    ImapFailure failed(ImapFailureKind kind, std::string text) const;
    ImapFailure refused(std::string_view what, const ImapStatusLine& status) const;
    bool past_deadline() const;
    std::string where() const;
    void close();

    ImapRoute route_;
    std::chrono::milliseconds deadline_;
    std::chrono::steady_clock::time_point ends_at_;
    std::unique_ptr<QSslSocket> socket_;
    ImapResponseReader reader_;
    std::vector<std::string> capabilities_;  // upper case
    uint32_t tag_number_ = 0;
    uint32_t exists_ = 0;
    uint32_t exists_seen_ = 0;  // EXISTS when the caller last learnt of new mail
    bool in_step_ = false;      // TLS stands and every response so far was read whole
    bool logging_out_ = false;
    size_t answer_bytes_ = 0;
};
