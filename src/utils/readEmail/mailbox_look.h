// A look at the author's mailbox: what came into its folders since the last
// look, as plain data for the reader that decides what each mail is
// (bounce, auto-reply, reply). One connection, read-only:
//
//     MailboxLookRequest request{.mailbox = "author@qq.com", .code = code, .since = oldest_ledger_entry};
//     MailboxLook look = look_at_mailbox(request);
//     if (look.failure) ... kind LoginRefused: tell the author, do not try again by itself ...
//     for (const MailboxMail& mail : look.mails) ... mail.header_bytes, mail.parts ...
//
// Per folder the look remembers its UIDVALIDITY and the highest UID seen
// (mailbox_watch_marks.h) and fetches the headers of newer mail only. A
// folder read for the first time, or whose UIDVALIDITY changed, is read from
// `since` on, found by the mails' INTERNALDATE (no server-side SEARCH: 163
// answers it empty). Of each new mail it fetches the header fields in
// kWatchedHeaderFields, its structure, and the first bytes of the parts the
// chooser names (by default those a bounce report holds).
//
// The look logs how many mails it fetched and their UIDs, nothing of their
// content; the code goes to LOGIN only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "utils/readEmail/imap_body_structure.h"
#include "utils/readEmail/imap_failure.h"
#include "utils/readEmail/mailbox_folders.h"

// The header fields fetched of every new mail.
extern const char* const kWatchedHeaderFields;

struct MailboxPart {
    std::string section;     // as in MailPartInfo; "3.HEADER" for an attached mail's header
    std::string media_type;  // lower case
    std::string charset;     // lower case, empty when not given
    std::string encoding;    // the transfer encoding, lower case: the bytes are not decoded
    std::string bytes;       // the first part_bytes bytes of the part as the server holds it
    bool truncated = false;  // the part is longer than what was fetched
};

// A mail as a look fetched it (utils/incomingMail reads it as a FetchedMail).
struct MailboxMail {
    FolderRole role = FolderRole::Inbox;
    std::string folder;  // its wire name
    uint32_t uid = 0;
    // INTERNALDATE: when the server received the mail. Nothing when unreadable.
    std::optional<std::chrono::system_clock::time_point> internal_date;
    std::string header_bytes;  // the fetched header fields, raw, folding and all
    std::vector<MailPartInfo> structure;
    std::vector<MailboxPart> parts;
};

// Chooses the sections to fetch of a mail, from its header fields and structure.
using PartChooser = std::function<std::vector<std::string>(const std::string& header_bytes,
                                                           const std::vector<MailPartInfo>& structure)>;

// The parts a bounce needs: of a multipart/report its delivery-status,
// text/rfc822-headers and first text/plain parts and the header of an
// attached message/rfc822; of a mail from a postmaster or mailer-daemon its
// first text/plain part. Nothing of any other mail.
std::vector<std::string> parts_a_bounce_needs(const std::string& header_bytes,
                                              const std::vector<MailPartInfo>& structure);

struct MailboxLookRequest {
    std::string mailbox;
    std::string code;
    // A folder read for the first time is read from this moment on.
    std::chrono::system_clock::time_point since;
    std::vector<FolderRole> roles{FolderRole::Inbox, FolderRole::Junk};
    PartChooser choose_parts = parts_a_bounce_needs;
    size_t part_bytes = size_t{16} * 1024;
    // The whole look: connecting, the login, every folder.
    std::chrono::milliseconds deadline = std::chrono::minutes(3);
};

struct LookedFolder {
    FolderRole role = FolderRole::Inbox;
    std::string wire_name;
    std::string display_name;
    uint32_t uid_validity = 0;
    bool uid_validity_changed = false;  // was read before, under another UIDVALIDITY
};

struct MailboxLook {
    std::optional<ImapFailure> failure;  // the look ended early so; `mails` holds what came before
    std::vector<LookedFolder> folders;
    std::vector<MailboxMail> mails;
    bool idle_offered = false;
};

MailboxLook look_at_mailbox(const MailboxLookRequest& request);

// One connection to the inbox that waits up to `wait` for new mail: in IDLE
// where the server offers it (QQ), else with a NOOP every `poll_period`
// (163). `new_mail` says whether mail came; the caller then looks. Holds the
// mailbox's lease (mailbox_session_gate.h) throughout.
struct NewMailWait {
    std::optional<ImapFailure> failure;
    bool new_mail = false;
    bool idle_offered = false;
};
NewMailWait wait_for_new_mail(const std::string& mailbox, const std::string& code, std::chrono::milliseconds wait,
                              std::chrono::milliseconds poll_period = std::chrono::minutes(1));

// "17-Jul-1996 02:44:25 -0700" as a moment; nothing when it is not one.
std::optional<std::chrono::system_clock::time_point> parse_internal_date(const std::string& text);
