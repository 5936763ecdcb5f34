// The plan's submission history as read from the ledger, its count line and
// its CSV export, which Python's csv module reads back as the table.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "api/tougao_api/records/sent_ledger.h"
#include "api/tougao_api/records/submission_history.h"
#include "api/tougao_api/run/tougao_clock.h"
#include "support/temp_data_home.h"
#include "utils/local_time.h"

namespace {

Json entry(const Json& planid, int channelid, const std::string& email, const std::string& time, const Json& state,
           bool answered = false, const std::string& bianji = "张编辑")
{
    Json e = {{"planid", planid},
              {"channelid", channelid},
              {"bianji_email", email},
              {"time", time},
              {"works_name", "春天的故事"},
              {"record", {{"planid", planid}, {"channelid", channelid}}},
              {"key", "k" + std::to_string(channelid)}};
    if (!state.is_null()) {
        e["state"] = state;
        e["record_answered"] = answered;
        e["pingtai"] = "起点中文网";
        e["bianji"] = bianji;
    }
    return e;
}

class SubmissionHistory : public DataHomeTest {
protected:
    // Recent times, so the ledger keeps every entry.
    std::string at(int minutes) const
    {
        return format_local_time(tougao_now() - std::chrono::hours(24) + std::chrono::minutes(minutes));
    }

    void write_ledger(const Json& entries) const { write_data_file(kSentLedgerFile, entries.dump(4, ' ', false)); }

    std::vector<HistoryRow> history(const Json& planid = 57) const
    {
        const Result<std::vector<HistoryRow>> rows = load_submission_history(planid);
        EXPECT_TRUE(rows.ok()) << rows.error();
        return rows ? *rows : std::vector<HistoryRow>{};
    }
};

std::vector<std::vector<std::string>> table_of(const std::vector<HistoryRow>& rows)
{
    std::vector<std::vector<std::string>> table{history_headings()};
    for (const HistoryRow& row : rows) table.push_back(history_cells(row));
    return table;
}

// What Python's csv module reads of `csv`, written as a spreadsheet program
// on Windows would open it (utf-8-sig drops the byte order mark), one row a
// line, cells joined by U+241F.
std::vector<std::vector<std::string>> read_by_python(const std::filesystem::path& folder, const std::string& csv)
{
    const std::filesystem::path file = folder / "history.csv";
    std::ofstream(file, std::ios::binary) << csv;
    const std::string script =
        "import csv,sys\n"
        "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
        "    for row in csv.reader(f):\n"
        "        sys.stdout.buffer.write(('\\u241f'.join(row).replace('\\n', '\\u2424') + '\\n').encode())\n";
    const std::filesystem::path script_file = folder / "read.py";
    std::ofstream(script_file) << script;
    const std::string command = std::string(SCRIVORA_PYTHON3) + " " + script_file.string() + " " + file.string();
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::string out;
    std::array<char, 4096> buffer{};
    while (pipe != nullptr && fgets(buffer.data(), buffer.size(), pipe) != nullptr) out += buffer.data();
    if (pipe != nullptr) {
        EXPECT_EQ(pclose(pipe), 0);
    }
    std::vector<std::vector<std::string>> rows;
    size_t start = 0;
    while (start < out.size()) {
        const size_t end = out.find('\n', start);
        std::string line = out.substr(start, end - start);
        start = end == std::string::npos ? out.size() : end + 1;
        std::vector<std::string> cells;
        size_t from = 0;
        const std::string separator = "\u241f";
        for (size_t at = line.find(separator); at != std::string::npos; at = line.find(separator, from)) {
            cells.push_back(line.substr(from, at - from));
            from = at + separator.size();
        }
        cells.push_back(line.substr(from));
        for (std::string& cell : cells) {
            for (size_t at = cell.find("\u2424"); at != std::string::npos; at = cell.find("\u2424")) {
                cell.replace(at, std::string("\u2424").size(), "\n");
            }
        }
        rows.push_back(cells);
    }
    return rows;
}

}  // namespace

TEST_F(SubmissionHistory, EveryStateOfTheLedgerNewestFirstWithItsCounts)
{
    write_ledger(Json::array({
        entry(57, 301, "zhang@163.com", at(1), "sent", true),
        entry("57", 302, "li@163.com", at(2), "sent", false, "李编辑"),
        entry(57, 303, "wang@163.com", at(3), "uncertain", false, "王编辑"),
        entry(57, 304, "zhao@163.com", at(4), "in_flight", false, "赵编辑"),  // left by a program that ended
        entry(57, 305, "qian@163.com", at(5), "not_sent", false, "钱编辑"),
        entry(57, 306, "sun@163.com", at(6), "bounced_by_a_later_build", false, "孙编辑"),
        entry(58, 307, "zhou@163.com", at(7), "sent", true),  // another plan
        entry(57, 300, "old@163.com", at(0), nullptr),        // written before the states existed
    }));

    const std::vector<HistoryRow> rows = history();
    std::vector<std::vector<std::string>> expected{
        {at(6), "起点中文网", "孙编辑", "sun@163.com", "结果未知"},
        {at(5), "起点中文网", "钱编辑", "qian@163.com", "已确认未发出"},
        {at(4), "起点中文网", "赵编辑", "zhao@163.com", "结果未知"},
        {at(3), "起点中文网", "王编辑", "wang@163.com", "结果未知"},
        {at(2), "起点中文网", "李编辑", "li@163.com", "已投递，未上报"},
        {at(1), "起点中文网", "张编辑", "zhang@163.com", "已投递，已上报"},
        {at(0), "", "", "old@163.com", "已投递，未上报"},
    };
    expected.insert(expected.begin(), history_headings());
    EXPECT_EQ(table_of(rows), expected);
    EXPECT_EQ(rows[0].key, "k306");

    EXPECT_EQ(history_counts_text(count_history(rows)),
              "共 7 封：已投递 3 封（已上报 1 封，未上报 2 封），结果未知 3 封，已确认未发出 1 封");
    EXPECT_EQ(history_counts_text(count_history({})), "共 0 封");
    EXPECT_TRUE(history(59).empty());
}

TEST_F(SubmissionHistory, ANotSentEntryNoLongerBlocksItsEditorAndOthersStillDo)
{
    write_ledger(Json::array({
        entry(57, 305, "qian@163.com", at(5), "not_sent"),
        entry(57, 306, "sun@163.com", at(6), "a_state_of_a_later_build"),
    }));
    // The editor the author found was never mailed: neither by channel nor by address.
    const Result<SentMailHit> not_sent = find_sent_mail(57, 305, "qian@163.com");
    ASSERT_TRUE(not_sent.ok());
    EXPECT_FALSE(not_sent->found.has_value());
    const Result<SentMailHit> by_address = find_sent_mail(57, 399, "QIAN@163.com");
    ASSERT_TRUE(by_address.ok());
    EXPECT_FALSE(by_address->found.has_value());
    // A state this build does not know still blocks, as uncertain.
    const Result<SentMailHit> unknown = find_sent_mail(57, 306, "sun@163.com");
    ASSERT_TRUE(unknown.ok());
    ASSERT_TRUE(unknown->found.has_value());
    EXPECT_EQ(unknown->found->state, SentMailState::Uncertain);
}

TEST_F(SubmissionHistory, ANotSentAnswerSurvivesTheJournalOfALongLedger)
{
    // Beyond two hundred entries a change is a journal line, replayed at the next read.
    Json entries = Json::array();
    for (int i = 0; i < 230; ++i)
        entries.push_back(entry(57, 1000 + i, "e" + std::to_string(i) + "@163.com", at(0), "sent"));
    entries.push_back(entry(57, 303, "wang@163.com", at(3), "uncertain"));
    write_ledger(entries);
    ASSERT_TRUE(set_sent_mail_state("k303", SentMailState::NotSent).ok());
    ASSERT_TRUE(read_data_file(kSentLedgerJournalFile).has_value());
    EXPECT_NE(read_data_file(kSentLedgerJournalFile)->find("\"not_sent\""), std::string::npos);

    // Read afresh from the files, as the next start would.
    std::filesystem::last_write_time(
        data_dir() / kSentLedgerJournalFile,
        std::filesystem::last_write_time(data_dir() / kSentLedgerJournalFile) + std::chrono::seconds(2));
    EXPECT_EQ(history()[0].delivery, HistoryDelivery::ConfirmedNotSent);
    EXPECT_FALSE(find_sent_mail(57, 303, "wang@163.com")->found.has_value());
}

TEST_F(SubmissionHistory, TheExportReadByPythonsCsvModuleIsTheTable)
{
    const std::string awkward_name = "编辑, \"老王\"\n第二行";
    write_ledger(Json::array({
        entry(57, 301, "zhang@163.com", at(1), "sent", true),
        entry(57, 302, "li@163.com", at(2), "uncertain", false, awkward_name),
        entry(57, 303, " wang@163.com ", at(3), "not_sent", false, "王编辑"),
    }));
    const std::vector<HistoryRow> rows = history();
    const std::string csv = history_csv(rows);
    EXPECT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(csv.substr(3, csv.find('\n') - 2), "时间,平台,编辑,邮箱,状态\r\n");
    EXPECT_EQ(read_by_python(data_home_.root(), csv), table_of(rows));
}

TEST_F(SubmissionHistory, ACellASpreadsheetWouldRunAsAFormulaIsExportedAsText)
{
    for (const std::string name : {"=HYPERLINK(\"http://x\",\"点我\")", "+1", "-2", "@SUM(A1)"}) {
        SCOPED_TRACE(name);
        write_ledger(Json::array({entry(57, 301, "zhang@163.com", at(1), "sent", true, name)}));
        std::vector<std::vector<std::string>> expected = table_of(history());
        ASSERT_EQ(expected.size(), 2u);
        expected[1][2] = "'" + name;
        EXPECT_EQ(read_by_python(data_home_.root(), history_csv(history())), expected);
    }
}

// What the mailbox told of a mail takes the state cell, in the counts and
// the export alike; only a dead address's bounce can be restored, and
// restoring keeps the bounce shown.
TEST_F(SubmissionHistory, TheEditorsSideAnswersShowInTheStateCountsAndExport)
{
    const auto with = [](Json e, const Json& outcome) {
        e["record"]["email"] = "author@qq.com";
        if (!outcome.is_null()) e["outcome"] = outcome;
        return e;
    };
    write_ledger(Json::array({
        with(entry(57, 301, "zhang@163.com", at(1), "sent", true),
             {{"state", "bounced"}, {"reason", "550 User unknown"}, {"dead_address", true}}),
        with(entry(57, 302, "li@163.com", at(2), "sent", true),
             {{"state", "replied"}, {"time", "2027-01-05 10:00:00"}, {"subject", "Re: 投稿：《春天的故事》"}}),
        with(entry(57, 303, "wang@163.com", at(3), "sent", false), {{"state", "auto_replied"}, {"time", at(4)}}),
        with(entry(57, 304, "zhao@163.com", at(5), "sent", true),
             {{"state", "bounced"}, {"reason", "rejected by system"}, {"dead_address", false}}),
        with(entry(57, 305, "qian@163.com", at(6), "sent", true), {{"state", "something later"}}),
    }));
    const std::vector<HistoryRow> rows = history();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(history_state_text(rows[4]), "已退信（原因：550 User unknown）");
    EXPECT_EQ(history_state_text(rows[3]), "已回复（2027-01-05 10:00:00，主题：Re: 投稿：《春天的故事》）");
    EXPECT_EQ(history_state_text(rows[2]), "自动回复");
    EXPECT_EQ(history_state_text(rows[1]), "已退信（原因：rejected by system）");
    // An outcome this build does not know is none.
    EXPECT_EQ(history_state_text(rows[0]), "已投递，已上报");
    EXPECT_EQ(history_counts_text(count_history(rows)),
              "共 5 封：已投递 5 封（已上报 4 封，未上报 1 封），已退信 2 封，已回复 1 封，自动回复 1 封");
    EXPECT_EQ(read_by_python(data_home_.root(), history_csv(rows)), table_of(rows));

    EXPECT_TRUE(history_address_dead(rows[4]));
    EXPECT_FALSE(history_address_dead(rows[1]));  // a content verdict marks nothing
    EXPECT_FALSE(restore_history_address(rows[1]).ok());
    ASSERT_TRUE(restore_history_address(rows[4]).ok());
    const std::vector<HistoryRow> after = history();
    EXPECT_FALSE(history_address_dead(after[4]));
    EXPECT_EQ(history_state_text(after[4]), "已退信（原因：550 User unknown）");
    EXPECT_FALSE(dead_address_entry("author@qq.com", "zhang@163.com")->has_value());
}
