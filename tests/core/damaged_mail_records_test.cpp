// A damaged outbox or ledger never stalls a run: it is kept aside byte for
// byte, the author is told once (an activity line and a box naming the kept
// file), and the run goes on with a fresh, empty file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "api/tougao_api/kept_aside_announcement.h"
#include "api/tougao_api/send_record_outbox.h"
#include "api/tougao_api/sent_ledger.h"
#include "api/tougao_api/submission_turn.h"
#include "api/tougao_api/worker.h"
#include "engine_test_fixture.h"
#include "utils/fileUtils/kept_aside_notices.h"

using namespace std::chrono_literals;
using namespace engine_test;
namespace fs = std::filesystem;

namespace {

const std::string kDamagedLedger = "[\n    {\n        \"planid\": 57,\n        \"chan";
const std::string kDamagedOutbox = R"({"not": "a list"})";

class DamagedMailRecords : public EngineTest {
protected:
    DamagedMailRecords()
    {
        use_fake_sender();
        take_kept_aside_notices();
    }
    ~DamagedMailRecords() override { take_kept_aside_notices(); }

    // The one copy of `file_name` kept aside in the data directory.
    fs::path kept_copy_of(const std::string& file_name) const
    {
        std::vector<fs::path> kept;
        for (const auto& entry : fs::directory_iterator(data_dir())) {
            if (entry.path().filename().string().rfind(file_name + ".damaged-", 0) == 0) kept.push_back(entry.path());
        }
        EXPECT_EQ(kept.size(), 1u) << file_name;
        return kept.empty() ? fs::path() : kept[0];
    }

    static std::string ledger_text(const fs::path& kept)
    {
        return "已投递记录文件 sentledger.json 无法读取，已另存为 " + kept.string() +
               "，本程序将使用新的空记录继续运行。";
    }
    static std::string outbox_text(const fs::path& kept)
    {
        return "待上报发送记录文件 pendingrecords.json 无法读取，已另存为 " + kept.string() +
               "，本程序将使用新的空记录继续运行。";
    }

    Json ledger() const
    {
        const auto bytes = read_data_file(kSentLedgerFile);
        return bytes ? Json::parse(*bytes) : Json();
    }
};

}  // namespace

TEST_F(DamagedMailRecords, ADamagedLedgerIsKeptAsideAndTheTurnMailsTheEditor)
{
    write_data_file(kSentLedgerFile, kDamagedLedger);
    set_run(plan_record(12), Json::array({channel_record(301)}), day_limit_record(), local_time(10, 0));

    send_email_manager();

    ASSERT_EQ(sender.sent().size(), 1u);
    const Json entries = ledger();
    ASSERT_TRUE(entries.is_array());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["channelid"], 301);
    const fs::path kept = kept_copy_of(kSentLedgerFile);
    EXPECT_EQ(read_data_file(kept.filename().string()), kDamagedLedger);
    EXPECT_EQ(run_channels(), Json::array());

    // Told once: the line and the box, then nothing more.
    announce_kept_aside_files(host);
    EXPECT_EQ(host->messages().front(), ledger_text(kept));
    EXPECT_EQ(host->warnings(), (std::vector<std::pair<std::string, std::string>>{{"提示", ledger_text(kept)}}));
    const size_t lines = host->messages().size();
    announce_kept_aside_files(host);
    EXPECT_EQ(host->messages().size(), lines);
    EXPECT_EQ(host->warnings().size(), 1u);
}

TEST_F(DamagedMailRecords, TheWorkerTellsTheAuthorAtItsTickAndTheRunGoesOn)
{
    write_data_file(kPendingRecordsFile, kDamagedOutbox);
    write_data_file(kSentLedgerFile, kDamagedLedger);
    // The last mail an hour ago: the first tick's mail is due.
    set_run(plan_record(12), Json::array({channel_record(301)}), day_limit_record(), local_time(9, 0));

    start_send_email_task();
    ASSERT_TRUE(journal.wait_until([&] { return journal.count("send_end:zhang@163.com") == 1; }));
    ASSERT_TRUE(journal.wait_until([&] { return host->warnings().size() == 2; }));
    // A few more ticks tell nothing new.
    const size_t ticks = journal.count("clock");
    ASSERT_TRUE(journal.wait_until([&] { return journal.count("clock") > ticks + 3; }));
    stop_send_email_task();

    const fs::path kept_outbox = kept_copy_of(kPendingRecordsFile);
    const fs::path kept_ledger = kept_copy_of(kSentLedgerFile);
    EXPECT_EQ(read_data_file(kept_outbox.filename().string()), kDamagedOutbox);
    EXPECT_EQ(read_data_file(kept_ledger.filename().string()), kDamagedLedger);
    EXPECT_EQ(host->warnings(), (std::vector<std::pair<std::string, std::string>>{{"提示", outbox_text(kept_outbox)},
                                                                                  {"提示", ledger_text(kept_ledger)}}));
    EXPECT_EQ(journal.count("activity:" + outbox_text(kept_outbox)), 1u);
    EXPECT_EQ(journal.count("activity:" + ledger_text(kept_ledger)), 1u);
    // The mail went out, was recorded in fresh files and reported.
    EXPECT_EQ(sender.sent().size(), 1u);
    EXPECT_EQ(ledger().size(), 1u);
    EXPECT_EQ(pending_records(), Json::array());
    EXPECT_EQ(posted(kSendRecordPath).size(), 1u);
}

TEST_F(DamagedMailRecords, AtStartUpBothAreKeptAsideAndAFileThatCannotBeReadIsLeftForTheRun)
{
    write_data_file(kPendingRecordsFile, kDamagedOutbox);
    write_data_file(kSentLedgerFile, kDamagedLedger);
    look_over_mail_record_files();
    const fs::path kept_outbox = kept_copy_of(kPendingRecordsFile);
    const fs::path kept_ledger = kept_copy_of(kSentLedgerFile);
    EXPECT_FALSE(fs::exists(data_dir() / kPendingRecordsFile));
    EXPECT_FALSE(fs::exists(data_dir() / kSentLedgerFile));

    // No host yet: the notices wait for one.
    announce_kept_aside_files(nullptr);
    announce_kept_aside_files(host);
    EXPECT_EQ(host->messages(), (std::vector<std::string>{ledger_text(kept_ledger), outbox_text(kept_outbox)}));
    EXPECT_EQ(host->warnings().size(), 2u);

    // Unreadable, not damaged: an ERROR line, nothing moved, nothing to tell.
    fs::create_directories(data_dir() / kSentLedgerFile / "inside");
    log.clear();
    look_over_mail_record_files();
    announce_kept_aside_files(host);
    EXPECT_EQ(host->warnings().size(), 2u);
    ASSERT_EQ(log.messages("ERROR").size(), 1u);
    EXPECT_EQ(log.messages("ERROR")[0].rfind("读取数据文件 sentledger.json 失败: ", 0), 0u);
    EXPECT_TRUE(fs::is_directory(data_dir() / kSentLedgerFile / "inside"));
}
