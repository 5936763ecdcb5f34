#include "utils/incomingMail/bounce_report.h"

#include "utils/incomingMail/mail_words.h"
#include "utils/incomingMail/text_decoding.h"
#include "utils/text.h"

namespace {

// A part's text is read this far: a notice, a report or a returned
// original's header is far shorter, and the work file it may carry is not
// wanted.
constexpr size_t kMaxPartText = size_t{64} * 1024;
constexpr size_t kMaxReportAddresses = 64;

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

std::string part_type(const MailBodyPart& part) { return parse_media_type(part.content_type).type; }

bool is_status_type(const std::string& type)
{
    return type == "message/delivery-status" || type == "message/global-delivery-status";
}

bool is_returned_header_type(const std::string& type)
{
    return type == "message/rfc822" || type == "text/rfc822-headers" || type == "message/global" ||
           type == "message/global-headers";
}

std::string part_bytes(const MailBodyPart& part)
{
    std::string bytes = decode_transfer_encoding(part.bytes, part.transfer_encoding);
    if (bytes.size() > kMaxPartText) bytes.resize(kMaxPartText);
    return bytes;
}

std::string part_text(const MailBodyPart& part) { return decode_charset(part_bytes(part), part.charset); }

// `text` on one line with single blanks, cut to at most `limit` bytes at a
// character's start.
std::string one_line(std::string_view text, size_t limit)
{
    std::string out;
    bool blank = false;
    for (char c : trimmed(text)) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            blank = true;
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    if (out.size() > limit) {
        size_t cut = limit;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xc0) == 0x80) --cut;
        out.resize(cut);
    }
    return out;
}

// The value of a DSN field after its type: "rfc822; a@b" gives "a@b".
std::string after_type(std::string_view value)
{
    const size_t semicolon = value.find(';');
    return std::string(trimmed(semicolon == std::string_view::npos ? value : value.substr(semicolon + 1)));
}

// The address of a Final-Recipient or Original-Recipient value.
std::string recipient_address(std::string_view value)
{
    const std::string address = after_type(value);
    const std::string found = first_address(address);
    return found.empty() ? std::string() : found;
}

void add_address(BounceReport& report, const std::string& address)
{
    if (address.empty() || report.report_addresses.size() >= kMaxReportAddresses) return;
    for (const std::string& known : report.report_addresses) {
        if (equal_ignoring_ascii_case(known, address)) return;
    }
    report.report_addresses.push_back(address);
}

void add_message_ids(BounceReport& report, std::string_view value)
{
    for (std::string& id : message_ids_in(value)) {
        bool known = false;
        for (const std::string& had : report.original_message_ids) known = known || had == id;
        if (!known) report.original_message_ids.push_back(std::move(id));
    }
}

// The recipient blocks of a message/delivery-status body. Its per-message
// block comes first; every Final-Recipient starts a recipient.
void read_status_part(std::string_view text, BounceReport& report)
{
    // The blocks are header-like, unfolded the same way, one after another.
    size_t at = 0;
    BouncedRecipient* current = nullptr;
    while (at < text.size()) {
        const size_t end = body_offset(text.substr(at));
        const MailHeader block = MailHeader::parse(text.substr(at, end));
        for (const MailHeaderField& field : block.fields()) {
            const std::string name = lower(field.name);
            const std::string value = decode_header_text(field.value);
            if (name == "final-recipient" || (name == "original-recipient" && current == nullptr)) {
                report.recipients.emplace_back();
                current = &report.recipients.back();
            }
            if (current == nullptr) continue;
            if (name == "final-recipient") {
                current->final_recipient = recipient_address(value);
            } else if (name == "original-recipient") {
                current->original_recipient = recipient_address(value);
            } else if (name == "action") {
                current->action = lower(trimmed(value));
            } else if (name == "status") {
                current->status = one_line(value, 32);
            } else if (name == "diagnostic-code") {
                current->diagnostic = one_line(after_type(value), kMaxDiagnosticBytes);
            }
        }
        if (end == 0) break;
        at += end;
    }
}

// A notice's line that says why the mail came back: the first line the
// table of replies recognises.
std::string notice_reason_line(std::string_view text, BounceReason& reason)
{
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trimmed(text.substr(at, end - at));
        const BounceReason found = classify_bounce_diagnostic(line, "", "");
        if (!line.empty() && found != BounceReason::Unrecognised) {
            reason = found;
            return one_line(line, kMaxDiagnosticBytes);
        }
        at = end + 1;
    }
    reason = BounceReason::Unrecognised;
    return {};
}

// Markup out of an HTML notice, so that its lines and addresses read as text.
std::string without_markup(std::string_view html)
{
    std::string out;
    bool in_tag = false;
    for (char c : html) {
        if (c == '<') {
            in_tag = true;
            out += '\n';
        } else if (c == '>') {
            in_tag = false;
        } else if (!in_tag) {
            out += c;
        }
    }
    return out;
}

}  // namespace

bool is_delivery_status_report(const MailHeader& header, const FetchedMail& mail)
{
    const MediaType top = parse_media_type(header.raw_value("Content-Type").value_or(""));
    if (top.type == "multipart/report" && equal_ignoring_ascii_case(top.parameter("report-type"), "delivery-status")) {
        return true;
    }
    for (const MailBodyPart& part : mail.parts) {
        if (is_status_type(part_type(part))) return true;
    }
    return false;
}

bool looks_like_bounce(const MailHeader& header, const FetchedMail& mail)
{
    if (is_delivery_status_report(header, mail)) return true;
    if (is_bounce_sender(first_address(header.raw_value("From").value_or("")))) return true;
    return has_bounce_subject(header.text("Subject"));
}

BounceReport read_bounce_report(const MailHeader& header, const FetchedMail& mail)
{
    BounceReport report;
    report.delivery_status_report = is_delivery_status_report(header, mail);
    if (const auto original = header.raw_value("X-CM-Original-Message-ID")) add_message_ids(report, *original);
    std::string notice;
    for (const MailBodyPart& part : mail.parts) {
        const std::string type = part_type(part);
        if (is_status_type(type)) {
            read_status_part(part_text(part), report);
        } else if (is_returned_header_type(type)) {
            const std::string bytes = part_bytes(part);
            const MailHeader returned = MailHeader::parse(bytes);
            if (const auto id = returned.raw_value("Message-ID")) add_message_ids(report, *id);
            for (const char* name : {"To", "Cc"}) {
                for (const std::string& address : header_addresses(returned.raw_value(name).value_or(""))) {
                    add_address(report, address);
                }
            }
        } else if (type == "text/plain" || type == "text/html") {
            const std::string text = part_text(part);
            const std::string plain = type == "text/html" ? without_markup(text) : text;
            // The plain notice is enough when a mail has both.
            if (notice.empty() || type == "text/plain") {
                if (notice.size() < kMaxPartText) notice += plain + "\n";
            }
        }
    }
    for (const std::string& address : addresses_in(notice)) {
        if (!is_bounce_sender(address)) add_address(report, address);
    }
    // A recipient the report names without a diagnostic, or a notice
    // without a report: the notice's own line says why.
    BounceReason notice_reason = BounceReason::Unrecognised;
    const std::string notice_line = notice_reason_line(notice, notice_reason);
    if (report.recipients.empty()) {
        BouncedRecipient only;
        only.diagnostic = notice_line;
        only.reason = notice_reason;
        report.recipients.push_back(std::move(only));
        return report;
    }
    for (BouncedRecipient& recipient : report.recipients) {
        if (recipient.diagnostic.empty()) {
            recipient.diagnostic = notice_line;
            recipient.reason = recipient.action == "delayed" ? BounceReason::Temporary : notice_reason;
        } else {
            recipient.reason = classify_bounce_diagnostic(recipient.diagnostic, recipient.action, recipient.status);
        }
        if (recipient.reason == BounceReason::Unrecognised && recipient.diagnostic.empty()) {
            recipient.reason = classify_bounce_diagnostic("", recipient.action, recipient.status);
        }
    }
    return report;
}

bool reports_only_deliveries(const BounceReport& report)
{
    if (!report.delivery_status_report || report.recipients.empty()) return false;
    for (const BouncedRecipient& recipient : report.recipients) {
        const std::string& action = recipient.action;
        if (action != "delivered" && action != "relayed" && action != "expanded") return false;
    }
    return true;
}
