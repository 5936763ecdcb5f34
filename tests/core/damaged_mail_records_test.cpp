// A damaged outbox is kept aside byte for byte, the author is told once (an
// activity line and a box naming the kept file), and the run goes on with a
// fresh, empty outbox. A damaged ledger is kept aside too, but never becomes
// an empty one while mail goes out: what can be read of it is kept, and no
// editor is mailed until the author has answered one question, to stop or to
// go on without mailing anyone the kept part, the outbox or the service's
// records name. A ledger that is gone where the data directory shows mails
// went out counts as damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "api/tougao_api/engine/submission_turn.h"
#include "api/tougao_api/engine/worker.h"
#include "api/tougao_api/records/kept_aside_announcement.h"
#include "api/tougao_api/records/send_record_outbox.h"
#include "api/tougao_api/records/sent_ledger.h"
#include "api/tougao_api/service/request_bodies.h"
#include "engine_test_fixture.h"
#include "utils/fileUtils/kept_aside_notices.h"

using namespace std::chrono_literals;
using namespace engine_test;
namespace fs = std::filesystem;

namespace {

const std::string kDamagedLedger = "[\n    {\n        \"planid\": 57,\n        \"chan";
const std::string kDamagedOutbox = R"({"not": "a list"})";

// Two whole entries (Zhang's mail accepted and answered, Li's in flight),
// then one cut short that still names Wang's mailbox.
const std::string kCutShortLedger = R"([
    {
        "planid": 57,
        "channelid": 301,
        "bianji_email": "zhang@163.com",
        "time": "2025-01-31 08:00:00",
        "works_name": "春天的故事",
        "record": {"cid": "123456789012", "email": "author@qq.com", "planid": 57, "channelid": 301},
        "key": "k301",
        "state": "sent",
        "record_answered": true
    },
    {
        "planid": 57,
        "channelid": 302,
        "bianji_email": "li@163.com",
        "time": "2025-01-31 09:00:00",
        "key": "k302",
        "state": "in_flight"
    },
    {
        "planid": 57,
        "channelid": 303,
        "bianji_email": "wang@163.com",
        "ti)";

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
               "，能读出的投递记录已保留，请在提示框中选择是否继续投稿。";
    }
    static std::string outbox_text(const fs::path& kept)
    {
        return "待上报发送记录文件 pendingrecords.json 无法读取，已另存为 " + kept.string() +
               "。AI邮箱客户端将使用新的空记录继续运行。";
    }

    Json ledger() const { return ledger_on_disk(); }

    std::vector<std::string> mailed() const
    {
        std::vector<std::string> addresses;
        for (const EmailParams& mail : sender.sent()) addresses.push_back(mail.r_email);
        return addresses;
    }

    static Json channels(std::initializer_list<int> ids)
    {
        static const std::map<int, std::string> names = {{301, "zhang"}, {302, "li"},   {303, "wang"},
                                                         {304, "zhao"},  {305, "zhou"}, {306, "wu"}};
        Json list = Json::array();
        for (int id : ids) list.push_back(channel_record(id, "编辑", 1, names.at(id) + "@163.com"));
        return list;
    }
};

}  // namespace

TEST_F(DamagedMailRecords, ADamagedLedgerKeepsWhatCanBeReadAndMailsNobodyUntilTheAuthorAnswers)
{
    write_data_file(kSentLedgerFile, kCutShortLedger);
    // Zhou's mail was accepted and its record waits in the outbox.
    write_data_file(
        kPendingRecordsFile,
        Json::array(
            {{{"key", "p305"}, {"works_name", "春天的故事"}, {"record", send_record_body(kCid, kSender, 57, 305)}}})
            .dump(4, ' ', false));
    service.set_json_reply(kSendRecordPath, {{"code", 500}, {"msg", "busy"}});
    set_run(plan_record(12), channels({301, 302, 303, 304, 305, 306}), day_limit_record(), local_time(9, 0));

    send_email_manager();
    EXPECT_TRUE(sender.sent().empty());
    EXPECT_EQ(run_channels().size(), 6u);
    const fs::path kept = kept_copy_of(kSentLedgerFile);
    EXPECT_EQ(read_data_file(kept.filename().string()), kCutShortLedger);
    EXPECT_FALSE(fs::exists(data_dir() / kSentLedgerFile));

    // One question, in place of the ledger's box; asked once while it is open.
    announce_kept_aside_files(host);
    announce_kept_aside_files(host);
    send_email_manager();
    EXPECT_TRUE(sender.sent().empty());
    EXPECT_TRUE(host->warnings().empty());
    EXPECT_EQ(host->messages().front(), ledger_text(kept));
    ASSERT_EQ(host->questions().size(), 1u);
    EXPECT_EQ(
        host->questions()[0],
        "已投递记录文件 sentledger.json 无法读取，已另存为 " + kept.string() +
            "。能读出的投递记录 2 条，其余内容中提到的邮箱地址 1 个。\n\n"
            "为避免编辑收到两封同样的邮件，在您选择之前不会自动投递任何编辑。\n\n"
            "选择「是」继续投稿：读出的记录中的编辑、这些邮箱地址、待上报发送记录中的编辑，以及投稿服务已有记录的编辑，"
            "都不会再自动投递。\n选择「否」停止投稿，下次开始投稿时会再次询问。");

    ASSERT_TRUE(host->answer_open_question(true));
    EXPECT_EQ(host->messages().front(),
              "已按您的选择继续投稿：读出的记录中的编辑和其余内容中提到的邮箱地址不会再自动投递。");
    for (int turn = 0; turn < 6; ++turn) send_email_manager();

    // Zhang's accepted mail, Li's in flight, Wang named in the damaged rest,
    // Zhou in the outbox: none of them mailed again. Zhao and Wu are.
    EXPECT_EQ(mailed(), (std::vector<std::string>{"zhao@163.com", "wu@163.com"}));
    EXPECT_EQ(run_channels(), Json::array());
    const Json entries = ledger();
    ASSERT_TRUE(entries.is_array());
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[0]["key"], "k301");
    EXPECT_EQ(entries[1]["key"], "k302");
    EXPECT_EQ(entries[2]["bianji_email"], "wang@163.com");
    EXPECT_EQ(entries[2]["planid"], nullptr);
    EXPECT_EQ(entries[2]["state"], "uncertain");
    EXPECT_EQ(entries[3]["channelid"], 305);
    EXPECT_EQ(entries[3]["state"], "sent");
    EXPECT_EQ(entries[4]["bianji_email"], "zhao@163.com");
    EXPECT_EQ(entries[5]["bianji_email"], "wu@163.com");
    // The kept copy stays as it was, and nothing more is asked.
    EXPECT_EQ(read_data_file(kept.filename().string()), kCutShortLedger);
    announce_kept_aside_files(host);
    EXPECT_EQ(host->questions().size(), 1u);
}

TEST_F(DamagedMailRecords, StopLeavesTheLedgerAsFoundStopsTheRunAndTheNextStartAsksAgain)
{
    write_data_file(kSentLedgerFile, kCutShortLedger);
    // The last mail an hour ago: the first tick's mail would be due.
    set_run(plan_record(12), channels({304}), day_limit_record(), local_time(9, 0));
    host->queue_answer(false);

    start_send_email_task();
    ASSERT_TRUE(journal.wait_until([&] { return host->stop_handovers().size() == 1; }));
    stop_send_email_task();

    EXPECT_TRUE(sender.sent().empty());
    EXPECT_EQ(host->stop_handovers(), std::vector<Json>{57});
    EXPECT_EQ(host->questions().size(), 1u);
    EXPECT_EQ(host->messages().front(), "已按您的选择停止投稿。已投递记录文件尚未恢复，下次开始投稿时会再次询问。");
    EXPECT_FALSE(fs::exists(data_dir() / kSentLedgerFile));
    EXPECT_EQ(run_channels(), channels({304}));

    // The next start's first tick asks again; nothing goes out meanwhile.
    start_send_email_task();
    ASSERT_TRUE(journal.wait_until([&] { return host->questions().size() == 2; }));
    const size_t ticks = journal.count("clock");
    ASSERT_TRUE(journal.wait_until([&] { return journal.count("clock") > ticks + 3; }));
    stop_send_email_task();
    EXPECT_TRUE(sender.sent().empty());
    EXPECT_EQ(host->questions().size(), 2u);
}

TEST_F(DamagedMailRecords, TheWorkerAsksAtItsTickAndTheRunGoesOnOnceTheAuthorSaysSo)
{
    write_data_file(kPendingRecordsFile, kDamagedOutbox);
    write_data_file(kSentLedgerFile, kDamagedLedger);
    // The last mail an hour ago: the first tick's mail is due.
    set_run(plan_record(12), Json::array({channel_record(301)}), day_limit_record(), local_time(9, 0));
    host->queue_answer(true);

    start_send_email_task();
    ASSERT_TRUE(journal.wait_until([&] { return journal.count("send_end:zhang@163.com") == 1; }));
    // A few more ticks tell nothing new.
    const size_t ticks = journal.count("clock");
    ASSERT_TRUE(journal.wait_until([&] { return journal.count("clock") > ticks + 3; }));
    stop_send_email_task();

    const fs::path kept_outbox = kept_copy_of(kPendingRecordsFile);
    const fs::path kept_ledger = kept_copy_of(kSentLedgerFile);
    EXPECT_EQ(read_data_file(kept_outbox.filename().string()), kDamagedOutbox);
    EXPECT_EQ(read_data_file(kept_ledger.filename().string()), kDamagedLedger);
    EXPECT_EQ(host->warnings(), (std::vector<std::pair<std::string, std::string>>{{"提示", outbox_text(kept_outbox)}}));
    EXPECT_EQ(host->questions().size(), 1u);
    EXPECT_EQ(journal.count("activity:" + outbox_text(kept_outbox)), 1u);
    EXPECT_EQ(journal.count("activity:" + ledger_text(kept_ledger)), 1u);
    // The mail went out after the answer, was recorded and reported.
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
    EXPECT_EQ(host->warnings().size(), 1u);
    EXPECT_EQ(host->questions().size(), 1u);

    // Unreadable, not damaged: an ERROR line, nothing moved, nothing to tell.
    fs::create_directories(data_dir() / kSentLedgerFile / "inside");
    log.clear();
    look_over_mail_record_files();
    announce_kept_aside_files(host);
    EXPECT_EQ(host->warnings().size(), 1u);
    EXPECT_EQ(host->questions().size(), 1u);
    ASSERT_EQ(log.messages("ERROR").size(), 1u);
    EXPECT_EQ(log.messages("ERROR")[0].rfind("读取数据文件 sentledger.json 失败: ", 0), 0u);
    EXPECT_TRUE(fs::is_directory(data_dir() / kSentLedgerFile / "inside"));
}

// ---- a ledger that is not there ---------------------------------------------

namespace {

enum class Left { Nothing, Outbox, Journal, KeptCopy, DanglingLink, Emptied, EmptyList };

struct MissingLedger {
    const char* what;
    Left left;                   // what the data directory holds instead of a ledger
    const char* question_start;  // empty: not damaged, the mail goes out
    std::vector<std::string> mailed_after_going_on;
};

void PrintTo(const MissingLedger& c, std::ostream* os) { *os << c.what; }

class MissingLedgers : public DamagedMailRecords, public ::testing::WithParamInterface<MissingLedger> {
protected:
    void leave(Left left)
    {
        fs::create_directories(data_dir());
        switch (left) {
        case Left::Nothing: break;
        case Left::Outbox: write_data_file(kPendingRecordsFile, "[]"); break;
        case Left::Journal:
            write_data_file(kSentLedgerJournalFile, R"({"add": {"planid": 57, "channelid": 303, "bianji_email": )"
                                                    R"("wang@163.com", "key": "j303", "state": "sent"}})"
                                                    "\n");
            break;
        case Left::KeptCopy: write_data_file("sentledger.json.damaged-20250130-100000", kCutShortLedger); break;
        case Left::Emptied:
            write_data_file(kPendingRecordsFile, "[]");
            write_data_file(kSentLedgerFile, "null");  // ("" is no JSON at all: kept aside as damaged)
            break;
        case Left::EmptyList:
            write_data_file(kPendingRecordsFile, "[]");
            write_data_file(kSentLedgerFile, "[]");
            break;
        case Left::DanglingLink:
            fs::create_symlink(data_dir() / "gone" / kSentLedgerFile, data_dir() / kSentLedgerFile);
            break;
        }
    }
};

}  // namespace

TEST_P(MissingLedgers, CountAsDamagedWhereMailsWentOut)
{
    const MissingLedger& c = GetParam();
    SCOPED_TRACE(c.what);
    leave(c.left);
    set_run(plan_record(12), channels({303, 304}), day_limit_record(), local_time(9, 0));

    send_email_manager();
    announce_kept_aside_files(host);

    if (std::string(c.question_start).empty()) {
        EXPECT_EQ(mailed(), std::vector<std::string>{"wang@163.com"});
        EXPECT_TRUE(host->questions().empty());
        return;
    }
    EXPECT_TRUE(sender.sent().empty());
    ASSERT_EQ(host->questions().size(), 1u);
    EXPECT_EQ(host->questions()[0].rfind(c.question_start, 0), 0u) << host->questions()[0];

    ASSERT_TRUE(host->answer_open_question(true));
    send_email_manager();
    send_email_manager();
    EXPECT_EQ(mailed(), c.mailed_after_going_on);
    // The list stands again, which a released build reads as no damage,
    // with every mail since in it.
    EXPECT_TRUE(fs::exists(data_dir() / kSentLedgerFile));
    const ReleasedReading released = read_as_released(data_dir());
    EXPECT_FALSE(released.ledger_damaged);
    for (const std::string& address : c.mailed_after_going_on) {
        EXPECT_TRUE(std::any_of(released.ledger.begin(), released.ledger.end(), [&](const Json& entry) {
            return entry.value("bianji_email", "") == address;
        })) << address;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MissingLedgers,
    ::testing::Values(
        MissingLedger{"nothing at all: the first mail from this data directory", Left::Nothing, "", {}},
        MissingLedger{
            "beside the outbox",
            Left::Outbox,
            "已投递记录文件 sentledger.json 不见了，但数据目录中还有 pendingrecords.json，说明以前发出过投稿邮件。"
            "能读出的投递记录 0 条，其余内容中提到的邮箱地址 0 个。",
            {"wang@163.com", "zhao@163.com"}},
        MissingLedger{
            "beside the journal, whose entries are kept",
            Left::Journal,
            "已投递记录文件 sentledger.json 不见了，但数据目录中还有 sentledger.journal，说明以前发出过投稿邮件。"
            "能读出的投递记录 1 条，",
            {"zhao@163.com"}},
        MissingLedger{
            "beside a kept-aside ledger, which is read",
            Left::KeptCopy,
            "已投递记录文件 sentledger.json 不见了，但数据目录中还有 sentledger.json.damaged-20250130-100000，"
            "说明以前发出过投稿邮件。已从另存的 ",
            {"zhao@163.com"}},
        MissingLedger{
            "an emptied ledger beside the outbox",
            Left::Emptied,
            "已投递记录文件 sentledger.json 是空的，但数据目录中还有 pendingrecords.json，说明以前发出过投稿邮件。",
            {"wang@163.com", "zhao@163.com"}},
        MissingLedger{"an empty list beside the outbox: as this program writes it", Left::EmptyList, "", {}},
        MissingLedger{"a link to a file that is gone",
                      Left::DanglingLink,
                      "已投递记录文件 sentledger.json 无法读取，已另存为 ",
                      {"wang@163.com", "zhao@163.com"}}));

// Kept copies are named by a clock that may have been wrong, so the newest by
// name need not be the last one kept: every copy's addresses are salvaged.
TEST_F(DamagedMailRecords, AMissingLedgerSalvagesTheAddressesOfEveryKeptCopy)
{
    fs::create_directories(data_dir());
    write_data_file("sentledger.json.damaged-20250130-100000", kCutShortLedger);
    write_data_file("sentledger.json.damaged-20250129-090000",
                    R"([{"planid": 57, "channelid": 304, "bianji_email": "zhao@163.com", "state": "in_fl)");

    const Result<std::optional<LedgerDamage>> damage = ledger_damage_awaiting_answer();

    ASSERT_TRUE(damage && *damage);
    const std::vector<std::string>& addresses = (*damage)->addresses;
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), "zhao@163.com"), addresses.end());
}
