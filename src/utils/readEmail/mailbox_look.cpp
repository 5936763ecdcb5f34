#include "utils/readEmail/mailbox_look.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "extension/logger.h"
#include "utils/readEmail/imap_client.h"
#include "utils/readEmail/imap_route.h"
#include "utils/readEmail/mailbox_session_gate.h"
#include "utils/readEmail/mailbox_watch_marks.h"
#include "utils/text.h"

const char* const kWatchedHeaderFields =
    "FROM TO CC SUBJECT DATE MESSAGE-ID IN-REPLY-TO REFERENCES CONTENT-TYPE AUTO-SUBMITTED X-AUTOREPLY "
    "X-AUTORESPOND PRECEDENCE X-CM-ORIGINAL-MESSAGE-ID X-OQ-MSGID X-FAILED-RECIPIENTS RETURN-PATH";

namespace {

// Probing for the first mail of a date costs one round trip each; a folder
// of 20,000 mails needs 15.
std::optional<ImapFailure> fetch_date(ImapClient& client, uint32_t sequence, uint32_t& uid,
                                      std::optional<std::chrono::system_clock::time_point>& date)
{
    std::vector<ImapFetched> fetched;
    if (auto failure = client.fetch(std::to_string(sequence), "(UID INTERNALDATE)", false, fetched)) return failure;
    for (const ImapFetched& one : fetched) {
        if (one.sequence != sequence) continue;
        uid = one.uid().value_or(0);
        const ImapValue* when = one.item("INTERNALDATE");
        date = when ? parse_internal_date(when->string_or_empty()) : std::nullopt;
        return std::nullopt;
    }
    return ImapFailure{ImapFailureKind::Protocol, "FETCH " + std::to_string(sequence) + " answered nothing", {}};
}

// The sequence number of the first mail received at `since` or later
// (exists + 1 when there is none), taking the folder's mails to be in the
// order they arrived; and the UID of the last mail.
std::optional<ImapFailure> first_since(ImapClient& client, uint32_t exists, std::chrono::system_clock::time_point since,
                                       uint32_t& first, uint32_t& last_uid)
{
    uint32_t low = 1;
    uint32_t high = exists + 1;
    last_uid = 0;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        uint32_t uid = 0;
        std::optional<std::chrono::system_clock::time_point> date;
        if (auto failure = fetch_date(client, middle, uid, date)) return failure;
        if (middle == exists) last_uid = uid;
        // A mail without a readable date is taken as new: it is read rather than missed.
        if (date && *date < since) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (exists > 0 && last_uid == 0) {
        std::optional<std::chrono::system_clock::time_point> date;
        if (auto failure = fetch_date(client, exists, last_uid, date)) return failure;
    }
    first = low;
    return std::nullopt;
}

MailboxMail mail_of(const ImapFetched& one, const LookedFolder& folder)
{
    MailboxMail mail;
    mail.role = folder.role;
    mail.folder = folder.wire_name;
    mail.uid = one.uid().value_or(0);
    if (const ImapValue* when = one.item("INTERNALDATE"))
        mail.internal_date = parse_internal_date(when->string_or_empty());
    if (const ImapValue* header = one.item_starting("BODY[HEADER.FIELDS"))
        mail.header_bytes = header->string_or_empty();
    if (const ImapValue* structure = one.item("BODYSTRUCTURE")) {
        mail.structure = parse_body_structure(*structure).value_or(std::vector<MailPartInfo>{});
    }
    return mail;
}

std::optional<ImapFailure> fetch_parts(ImapClient& client, MailboxMail& mail, const MailboxLookRequest& request)
{
    const std::vector<std::string> sections =
        request.choose_parts ? request.choose_parts(mail.header_bytes, mail.structure) : std::vector<std::string>{};
    if (sections.empty()) return std::nullopt;
    std::string items;
    const std::string range = "<0." + std::to_string(request.part_bytes) + ">";
    for (const std::string& section : sections) {
        // Only sections made of digits, dots and the word HEADER go on the wire.
        if (section.empty() || !std::all_of(section.begin(), section.end(), [](char c) {
                return (c >= '0' && c <= '9') || c == '.' || (c >= 'A' && c <= 'Z');
            })) {
            continue;
        }
        if (!items.empty()) items += ' ';
        items += "BODY.PEEK[";
        items += section;
        items += ']';
        items += range;
    }
    if (items.empty()) return std::nullopt;
    std::vector<ImapFetched> fetched;
    if (auto failure = client.fetch(std::to_string(mail.uid), "(UID " + items + ")", true, fetched)) return failure;
    for (const ImapFetched& one : fetched) {
        if (one.uid() != mail.uid) continue;
        for (const std::string& section : sections) {
            const ImapValue* value = one.item_starting("BODY[" + section + "]");
            if (!value) continue;
            MailboxPart part;
            part.section = section;
            const std::string whole =
                section.size() > 7 && section.ends_with(".HEADER") ? section.substr(0, section.size() - 7) : section;
            for (const MailPartInfo& info : mail.structure) {
                if (info.section != whole) continue;
                part.media_type = section == whole ? info.media_type : "text/rfc822-headers";
                part.charset = section == whole ? info.charset : "";
                part.encoding = section == whole ? info.encoding : "";
                part.truncated = section == whole && info.size > request.part_bytes;
            }
            part.bytes = value->string_or_empty();
            if (part.bytes.size() >= request.part_bytes) part.truncated = true;
            mail.parts.push_back(std::move(part));
        }
    }
    return std::nullopt;
}

std::optional<ImapFailure> read_folder(ImapClient& client, const MailboxLookRequest& request, LookedFolder& folder,
                                       std::vector<MailboxMail>& mails)
{
    ImapFolderState state;
    if (auto failure = client.examine(folder.wire_name, state)) return failure;
    folder.uid_validity = state.uid_validity;
    const auto loaded = load_folder_mark(request.mailbox, folder.wire_name);
    if (!loaded) logger.error("读取邮箱记录失败: " + loaded.error());
    const bool marked = loaded && loaded->has_value();
    const FolderMark mark = marked ? **loaded : FolderMark{};
    folder.uid_validity_changed = marked && mark.uid_validity != state.uid_validity;

    const std::string items =
        std::string("(UID INTERNALDATE BODYSTRUCTURE BODY.PEEK[HEADER.FIELDS (") + kWatchedHeaderFields + ")])";
    std::vector<ImapFetched> fetched;
    uint32_t from_uid = 1;
    uint32_t highest = 0;
    const bool known = marked && !folder.uid_validity_changed;
    if (known) {
        from_uid = mark.highest_uid + 1;
        highest = mark.highest_uid;
        // Nothing newer: the server says so without a FETCH. 163 gives no
        // UIDNEXT, and "n:*" always names the last mail, so there the UIDs
        // alone are asked first and the headers only when one is new.
        bool anything_new = state.exists > 0 && (!state.uid_next || *state.uid_next > from_uid);
        if (anything_new && !state.uid_next) {
            if (auto failure = client.fetch(std::to_string(from_uid) + ":*", "(UID)", true, fetched)) return failure;
            anything_new = std::any_of(fetched.begin(), fetched.end(),
                                       [&](const ImapFetched& one) { return one.uid().value_or(0) >= from_uid; });
            fetched.clear();
        }
        if (anything_new) {
            if (auto failure = client.fetch(std::to_string(from_uid) + ":*", items, true, fetched)) return failure;
        }
    } else if (state.exists > 0) {
        uint32_t first = 0;
        uint32_t last_uid = 0;
        if (auto failure = first_since(client, state.exists, request.since, first, last_uid)) return failure;
        highest = first > state.exists ? last_uid : 0;
        if (first <= state.exists) {
            if (auto failure = client.fetch(std::to_string(first) + ":*", items, false, fetched)) return failure;
        }
    }

    std::string uids;
    size_t count = 0;
    for (const ImapFetched& one : fetched) {
        const auto uid = one.uid();
        // "n:*" names the last mail even when its UID is below n.
        if (!uid || *uid < from_uid) continue;
        MailboxMail mail = mail_of(one, folder);
        if (!known && mail.internal_date && *mail.internal_date < request.since) {
            highest = std::max(highest, *uid);
            continue;
        }
        if (auto failure = fetch_parts(client, mail, request)) return failure;
        highest = std::max(highest, *uid);
        uids += (uids.empty() ? "" : ",") + std::to_string(*uid);
        ++count;
        mails.push_back(std::move(mail));
    }
    logger.debug("读取邮箱 " + folder.display_name + "：新邮件 " + std::to_string(count) + " 封" +
                 (uids.empty() ? "" : "，UID " + uids));
    if (const Status saved = save_folder_mark(request.mailbox, folder.wire_name, {state.uid_validity, highest});
        !saved) {
        logger.error("保存邮箱记录失败: " + saved.error());
    }
    return std::nullopt;
}

int month_number(std::string_view name)
{
    static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (size_t i = 0; i < kMonths.size(); ++i) {
        if (equal_ignoring_ascii_case(name, kMonths[i])) return static_cast<int>(i) + 1;
    }
    return 0;
}

bool read_number(std::string_view text, int& out)
{
    if (text.empty()) return false;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), out);
    return parsed.ec == std::errc() && parsed.ptr == text.data() + text.size();
}

}  // namespace

std::vector<std::string> parts_a_bounce_needs(const std::string& header_bytes,
                                              const std::vector<MailPartInfo>& structure)
{
    std::vector<std::string> sections;
    if (structure.empty()) return sections;
    const bool report = structure.front().media_type == "multipart/report";
    bool text_taken = false;
    if (report) {
        for (const MailPartInfo& part : structure) {
            if (part.media_type == "message/delivery-status" || part.media_type == "message/global-delivery-status" ||
                part.media_type == "text/rfc822-headers") {
                sections.push_back(part.section);
            } else if (part.media_type == "message/rfc822" || part.media_type == "message/global") {
                sections.push_back(part.section + ".HEADER");
            } else if (part.media_type == "text/plain" && !text_taken) {
                sections.push_back(part.section);
                text_taken = true;
            }
        }
        return sections;
    }
    // A bounce that is no report: its sender says so, and its text names the address.
    std::string from;
    for (size_t at = 0; at < header_bytes.size();) {
        const size_t end = header_bytes.find('\n', at);
        const std::string_view line =
            std::string_view(header_bytes).substr(at, end == std::string::npos ? end : end - at);
        if (line.size() > 5 && equal_ignoring_ascii_case(line.substr(0, 5), "from:")) from = std::string(line);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    if (!contains_ignoring_ascii_case(from, "postmaster") && !contains_ignoring_ascii_case(from, "mailer-daemon")) {
        return sections;
    }
    for (const MailPartInfo& part : structure) {
        if (part.media_type == "text/plain") {
            sections.push_back(part.section);
            break;
        }
    }
    return sections;
}

MailboxLook look_at_mailbox(const MailboxLookRequest& request)
{
    MailboxLook look;
    const auto route = imap_route_for(request.mailbox);
    if (!route) {
        look.failure = ImapFailure{ImapFailureKind::Local, "no IMAP server is known for this mailbox", {}};
        return look;
    }
    auto lease = MailboxSessionLease::try_take(request.mailbox);
    if (!lease) {
        look.failure = ImapFailure{ImapFailureKind::Busy, "another connection to this mailbox is open", {}};
        return look;
    }
    ImapClient client(*route, request.deadline);
    const auto ended = [&](ImapFailure failure) {
        client.close_after_failure();
        logger.error("读取邮箱失败: " + failure.text);
        look.failure = std::move(failure);
        return std::move(look);
    };
    if (auto failure = client.open()) return ended(std::move(*failure));
    if (auto failure = client.login(request.mailbox, request.code)) return ended(std::move(*failure));
    look.idle_offered = client.offers("IDLE");
    std::vector<ImapFolder> folders;
    if (auto failure = client.list_folders(folders)) return ended(std::move(*failure));
    for (const FolderRole role : request.roles) {
        const auto found = folder_for(role, folders);
        if (!found) continue;
        LookedFolder folder{role, found->wire_name, found->display_name, 0, false};
        if (auto failure = read_folder(client, request, folder, look.mails)) return ended(std::move(*failure));
        look.folders.push_back(std::move(folder));
    }
    if (auto failure = client.logout()) logger.debug("退出邮箱时出错: " + failure->text);
    return look;
}

NewMailWait wait_for_new_mail(const std::string& mailbox, const std::string& code, std::chrono::milliseconds wait,
                              std::chrono::milliseconds poll_period)
{
    NewMailWait result;
    const auto route = imap_route_for(mailbox);
    if (!route) {
        result.failure = ImapFailure{ImapFailureKind::Local, "no IMAP server is known for this mailbox", {}};
        return result;
    }
    auto lease = MailboxSessionLease::try_take(mailbox);
    if (!lease) {
        result.failure = ImapFailure{ImapFailureKind::Busy, "another connection to this mailbox is open", {}};
        return result;
    }
    // The session may last the whole wait, and then some for its steps.
    ImapClient client(*route, wait + 4 * route->timeout);
    std::optional<ImapFailure> failure = client.open();
    if (!failure) failure = client.login(mailbox, code);
    ImapFolderState state;
    if (!failure) failure = client.examine("INBOX", state);
    if (!failure) {
        result.idle_offered = client.offers("IDLE");
        failure =
            result.idle_offered ? client.idle(wait, result.new_mail) : client.poll(wait, poll_period, result.new_mail);
    }
    if (failure) {
        client.close_after_failure();
        result.failure = std::move(failure);
        return result;
    }
    (void)client.logout();
    return result;
}

std::optional<std::chrono::system_clock::time_point> parse_internal_date(const std::string& text)
{
    // dd-Mon-yyyy hh:mm:ss +zzzz, the day possibly with a leading space.
    std::string_view in(text);
    while (!in.empty() && in.front() == ' ') in.remove_prefix(1);
    const size_t dash1 = in.find('-');
    const size_t dash2 = in.find('-', dash1 == std::string_view::npos ? 0 : dash1 + 1);
    const size_t space = in.find(' ');
    if (dash1 == std::string_view::npos || dash2 == std::string_view::npos || space == std::string_view::npos ||
        space < dash2 || in.size() < space + 15) {
        return std::nullopt;
    }
    int day = 0, year = 0, hour = 0, minute = 0, second = 0, zone = 0;
    const int month = month_number(in.substr(dash1 + 1, dash2 - dash1 - 1));
    const std::string_view clock = in.substr(space + 1, 8);
    const std::string_view offset = in.substr(space + 10);
    if (!read_number(in.substr(0, dash1), day) || !read_number(in.substr(dash2 + 1, space - dash2 - 1), year) ||
        month == 0 || clock[2] != ':' || clock[5] != ':' || !read_number(clock.substr(0, 2), hour) ||
        !read_number(clock.substr(3, 2), minute) || !read_number(clock.substr(6, 2), second) || offset.size() != 5 ||
        (offset[0] != '+' && offset[0] != '-') || !read_number(offset.substr(1), zone)) {
        return std::nullopt;
    }
    // The clock counts nanoseconds: a year past 2262 would not fit in it.
    if (day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 || year < 1970 || year > 2200) {
        return std::nullopt;
    }
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                              std::chrono::day(static_cast<unsigned>(day))};
    if (!date.ok()) return std::nullopt;
    const int zone_minutes = (zone / 100) * 60 + zone % 100;
    const auto utc = sys_days(date) + hours(hour) + minutes(minute) + seconds(second) -
                     minutes(offset[0] == '-' ? -zone_minutes : zone_minutes);
    return time_point_cast<system_clock::duration>(utc);
}
