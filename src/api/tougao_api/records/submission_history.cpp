/*
 * Turns one plan's ledger entries into rows for display, newest first, and derives state texts,
 * totals and a CSV export from them. Loading reads the ledger and the process's verdict wait once,
 * then copies what it needs into each row, so the later steps work on that snapshot alone. The
 * text and counting functions keep two questions apart: whether the mail went out, and what came
 * back from the editor. Only restoring an address writes to the ledger, and it takes the sender
 * and address from a loaded row.
 */
#include "api/tougao_api/records/submission_history.h"

#include <algorithm>
#include <string_view>

#include "api/tougao_api/records/sent_ledger.h"
#include "api/tougao_api/records/sent_mail_guard.h"

namespace {

// `verdict_pending` is one answer for the whole process, not for this mail, and it matters only to
// an entry in flight.
HistoryDelivery delivery_of(const SentMail& mail, bool verdict_pending)
{
    switch (mail.state) {
    case SentMailState::Sent: return HistoryDelivery::Delivered;
    case SentMailState::NotSent: return HistoryDelivery::ConfirmedNotSent;
    case SentMailState::InFlight:
        // Left in flight by a program that ended before the verdict: unknown.
        return verdict_pending ? HistoryDelivery::AwaitingVerdict : HistoryDelivery::Unknown;
    case SentMailState::Uncertain: return HistoryDelivery::Unknown;
    }
    return HistoryDelivery::Unknown;
}

std::string sender_of(const SentMail& mail)
{
    // The type checks matter because `get<std::string>()` throws on a value that is not a string;
    // a record without a usable address gives an empty sender instead.
    if (!mail.record.is_object()) return {};
    const auto it = mail.record.find("email");
    return it != mail.record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string counted(int count) { return std::to_string(count) + " 封"; }

std::string csv_cell(const std::string& cell)
{
    std::string text = cell;
    // A spreadsheet may run a cell that starts with one of these characters as a formula. The
    // apostrophe makes it text: =1+1 becomes '=1+1.
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
        text.insert(text.begin(), '\'');
    }
    // Decided after the apostrophe is added, on the text as it will be written. Inner quotes are
    // doubled, so a,"b" is written as "a,""b""".
    const bool quoted = text.find_first_of(",\"\r\n") != std::string::npos ||
                        (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quoted) return text;
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

void append_line(std::string& csv, const std::vector<std::string>& cells)
{
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) csv += ',';
        csv += csv_cell(cells[i]);
    }
    csv += "\r\n";
}

}  // namespace

Result<std::vector<HistoryRow>> load_submission_history(const Json& planid)
{
    const Result<std::vector<DatedSentMail>> mails = sent_mails_of_plan(planid);
    if (!mails) return fail(mails.error());
    const bool verdict_pending = verdict_awaited();
    std::vector<HistoryRow> rows;
    rows.reserve(mails->size());
    // Walking backwards puts the later of two entries with the same time first, and the stable
    // sort below keeps them so.
    for (auto it = mails->rbegin(); it != mails->rend(); ++it) {
        const SentMail& mail = it->mail;
        // An entry can be marked answered in any state, so the flag counts as reported only
        // together with `Sent`.
        rows.push_back({it->time, mail.pingtai, mail.bianji, mail.bianji_email, delivery_of(mail, verdict_pending),
                        mail.state == SentMailState::Sent && mail.record_answered, mail.key, mail.outcome,
                        sender_of(mail)});
    }
    // Times of one form sort as text; the ledger's order decides within one.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const HistoryRow& a, const HistoryRow& b) { return a.time > b.time; });
    return rows;
}

// What came back from the editor's side outranks the delivery state: a bounced mail shows its
// reason, not whether it was reported.
std::string history_state_text(const HistoryRow& row)
{
    switch (row.outcome.kind) {
    case SentMailOutcomeKind::Bounced: return "已退信（原因：" + row.outcome.reason + "）";
    case SentMailOutcomeKind::Replied: return "已回复（" + row.outcome.time + "，主题：" + row.outcome.subject + "）";
    case SentMailOutcomeKind::AutoReplied: return "自动回复";
    case SentMailOutcomeKind::None: break;
    }
    switch (row.delivery) {
    case HistoryDelivery::Delivered: return row.reported ? "已投递，已上报" : "已投递，未上报";
    case HistoryDelivery::AwaitingVerdict: return "等待服务器答复";
    case HistoryDelivery::Unknown: return "结果未知";
    case HistoryDelivery::ConfirmedNotSent: return "已确认未发出";
    }
    return "结果未知";
}

// A row is counted once by delivery and, if it has an outcome, once more by that.
HistoryCounts count_history(const std::vector<HistoryRow>& rows)
{
    HistoryCounts counts;
    for (const HistoryRow& row : rows) {
        switch (row.delivery) {
        case HistoryDelivery::Delivered: ++(row.reported ? counts.reported : counts.unreported); break;
        case HistoryDelivery::AwaitingVerdict: ++counts.awaiting; break;
        case HistoryDelivery::Unknown: ++counts.unknown; break;
        case HistoryDelivery::ConfirmedNotSent: ++counts.not_sent; break;
        }
        switch (row.outcome.kind) {
        case SentMailOutcomeKind::Bounced: ++counts.bounced; break;
        case SentMailOutcomeKind::Replied: ++counts.replied; break;
        case SentMailOutcomeKind::AutoReplied: ++counts.auto_replied; break;
        case SentMailOutcomeKind::None: break;
        }
    }
    return counts;
}

std::string history_counts_text(const HistoryCounts& counts)
{
    const int delivered = counts.reported + counts.unreported;
    // Outcomes stay out of the sum because their mails are already in it: 2 reported, 1 unreported
    // and 1 unknown make 4, even if one of them bounced.
    const int total = delivered + counts.awaiting + counts.unknown + counts.not_sent;
    std::string text = "共 " + counted(total);
    std::string parts;
    // The first part follows a colon and later ones a comma; with no parts the text ends after the
    // total.
    auto add = [&parts](const std::string& part) { parts += (parts.empty() ? "：" : "，") + part; };
    if (delivered > 0) {
        add("已投递 " + counted(delivered) + "（已上报 " + counted(counts.reported) + "，未上报 " +
            counted(counts.unreported) + "）");
    }
    if (counts.awaiting > 0) add("等待服务器答复 " + counted(counts.awaiting));
    if (counts.unknown > 0) add("结果未知 " + counted(counts.unknown));
    if (counts.not_sent > 0) add("已确认未发出 " + counted(counts.not_sent));
    if (counts.bounced > 0) add("已退信 " + counted(counts.bounced));
    if (counts.replied > 0) add("已回复 " + counted(counts.replied));
    if (counts.auto_replied > 0) add("自动回复 " + counted(counts.auto_replied));
    return text + parts;
}

const std::vector<std::string>& history_headings()
{
    static const auto* headings = new std::vector<std::string>{"时间", "平台", "编辑", "邮箱", "状态"};
    return *headings;
}

// The order must match `history_headings`, since the CSV pairs them by position only.
std::vector<std::string> history_cells(const HistoryRow& row)
{
    return {row.time, row.pingtai, row.bianji, row.bianji_email, history_state_text(row)};
}

std::string history_csv(const std::vector<HistoryRow>& rows)
{
    // The UTF-8 byte order mark lets spreadsheet programs such as Excel recognise the encoding of
    // the Chinese text.
    std::string csv = "\xEF\xBB\xBF";
    append_line(csv, history_headings());
    for (const HistoryRow& row : rows) append_line(csv, history_cells(row));
    return csv;
}

bool history_address_dead(const HistoryRow& row)
{
    return row.outcome.kind == SentMailOutcomeKind::Bounced && row.outcome.dead_address;
}

// The change reaches the mails from this sender to this address in any plan. `row` itself keeps
// its old mark, so the history must be loaded again to show the result.
Status restore_history_address(const HistoryRow& row)
{
    if (!history_address_dead(row)) return fail("该邮箱没有因退信停止投递");
    const Status restored = restore_dead_address(row.sender, row.bianji_email);
    if (!restored) return fail("投稿记录无法保存：" + restored.error());
    return {};
}
