// The submission history of one plan (投稿记录): every mail the ledger holds
// for it, newest first, as the history window shows it and as its export
// writes it. It only reads the ledger.
#pragma once

#include <string>
#include <vector>

#include "api/tougao_api/records/sent_ledger.h"
#include "utils/json.h"
#include "utils/result.h"

// What became of one mail on its way out. What the editor's side said later
// (a bounce with its reason, a reply with its time and subject, an automatic
// reply), as the mailbox watch found it, is the row's `outcome`.
enum class HistoryDelivery {
    Delivered,         // the server accepted it
    AwaitingVerdict,   // its final "." has left and the server's verdict is awaited
    Unknown,           // it may or may not have gone out; the author can settle it
    ConfirmedNotSent,  // the author found it was never sent; the editor will be mailed again
};

struct HistoryRow {
    std::string time;  // 2025-01-31 10:02:00
    std::string pingtai;
    std::string bianji;
    std::string bianji_email;
    HistoryDelivery delivery = HistoryDelivery::Delivered;
    bool reported = false;  // the service answered its record with 200
    std::string key;        // the ledger entry's key
    SentMailOutcome outcome;
    // The author's mailbox the mail went from (the send record's "email"):
    // a dead-address mark holds for the mails of that mailbox.
    std::string sender;
};

// The rows of plan `planid`, newest first; entries of one time stay in the
// reverse of the order they were written in. Fails when the ledger cannot be
// read.
Result<std::vector<HistoryRow>> load_submission_history(const Json& planid);

// The 状态 cell: 已投递，已上报 / 已投递，未上报 / 等待服务器答复 / 结果未知 /
// 已确认未发出; once the editor's side answered, what it said in its place:
// 已退信（原因：…） / 已回复（2025-02-03 09:00:00，主题：…） / 自动回复.
std::string history_state_text(const HistoryRow& row);

struct HistoryCounts {
    int reported = 0;    // delivered, and reported to the service
    int unreported = 0;  // delivered, not reported yet
    int awaiting = 0;
    int unknown = 0;
    int not_sent = 0;
    // Of the mails above, what the editor's side answered.
    int bounced = 0;
    int replied = 0;
    int auto_replied = 0;
};
HistoryCounts count_history(const std::vector<HistoryRow>& rows);
// The line above the table, e.g. "共 5 封：已投递 3 封（已上报 2 封，未上报 1 封），结果未知 1 封，已确认未发出 1 封";
// then "，已退信 1 封，已回复 1 封，自动回复 1 封"; a state with no mail is left out.
std::string history_counts_text(const HistoryCounts& counts);

// The five headings, in column order: 时间, 平台, 编辑, 邮箱, 状态.
const std::vector<std::string>& history_headings();
// One row's five cells, in the headings' order.
std::vector<std::string> history_cells(const HistoryRow& row);

// The rows as CSV, in the order given: UTF-8 with a byte order mark, so
// spreadsheet programs on Windows read the Chinese right; the headings
// first; lines end in CR LF; a cell holding a comma, a quote, a line break
// or blanks at an end is quoted. A cell that a spreadsheet would take for a
// formula (it begins with =, +, -, @, a tab or a carriage return; the names
// come from the service) gets a leading apostrophe, so opening the export
// runs nothing.
std::string history_csv(const std::vector<HistoryRow>& rows);

// Whether the row's address is kept from every plan's mail by its bounce.
bool history_address_dead(const HistoryRow& row);

// The author undid the dead-address mark of the row's address: the plans
// mailed from its mailbox may mail it again. Fails with the author's reason
// why not.
Status restore_history_address(const HistoryRow& row);
