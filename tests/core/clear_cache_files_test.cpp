// The clear-cache action's files: everything goes but the outbox, the ledger,
// the damaged copies of either kept aside and the program's lock, which are
// never deleted and written back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "api/tougao_api/engine/clear_cache_files.h"
#include "api/tougao_api/engine/run_start.h"
#include "api/tougao_api/engine/worker.h"
#include "api/tougao_api/records/send_record_outbox.h"
#include "api/tougao_api/records/sent_ledger.h"
#include "engine_test_fixture.h"
#include "services/tougao_service/plan_file_registry.h"
#include "utils/fileUtils/instance_lock.h"

using namespace std::chrono_literals;
using namespace engine_test;

namespace {

// One well-formed entry. The tests write this text and compare it whole afterwards, so even a
// clear that parsed the file and wrote it out in another layout would fail.
const std::string kOutbox = R"([
    {
        "key": "0123456789abcdef",
        "works_name": "长河",
        "record": {
            "cid": "123456789012",
            "email": "author@qq.com",
            "planid": 57,
            "channelid": 301
        }
    }
])";
const std::string kLedger = R"([
    {
        "planid": 57,
        "channelid": 301,
        "bianji_email": "zhang@163.com",
        "time": "2025-01-30 16:20:00",
        "works_name": "春天的故事",
        "record": {
            "cid": "123456789012",
            "email": "author@qq.com",
            "planid": 57,
            "channelid": 301
        }
    }
])";

// Returns 0 when stat fails, so two missing files would compare equal. Equal inodes therefore mean
// something only beside the content checks made on the same paths.
ino_t inode_of(const std::filesystem::path& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class ClearCacheFiles : public EngineTest {};

}  // namespace

// Looking at the directory after the clear could not tell a file left alone from one deleted and
// restored. This test therefore also looks during the clear, from a log callback run at each
// deletion line, and compares inodes taken before and after.
TEST_F(ClearCacheFiles, TheOutboxTheLedgerAndTheLockStayByteForByteAndAreNeverMissing)
{
    write_data_file(kPendingRecordsFile, kOutbox);
    write_data_file(kSentLedgerFile, kLedger);
    write_data_file(kInstanceLockFile, "4242\nscrivora-client\nhost\n");
    write_data_file("userplan.json", "[]");
    write_data_file("planfile.json", "{}");
    std::filesystem::create_directories(data_dir() / "sub");
    std::ofstream(data_dir() / "sub" / kSentLedgerFile) << "[]";  // only the data directory's own is kept
    const ino_t outbox_inode = inode_of(data_dir() / kPendingRecordsFile);
    const ino_t ledger_inode = inode_of(data_dir() / kSentLedgerFile);

    // At every deletion the three files are there, untouched.
    int deletions = 0;
    // Once false it stays false, so a file missing at one deletion fails the test even if it is
    // back by the next.
    bool kept_throughout = true;
    log.on_line([&](const LogLine& line) {
        // rfind with position 0 is a prefix test; other log lines, such as those for kept files,
        // are not counted.
        if (line.message.rfind("已删除文件: ", 0) != 0) return;
        ++deletions;
        kept_throughout = kept_throughout && read_data_file(kPendingRecordsFile) == kOutbox &&
                          read_data_file(kSentLedgerFile) == kLedger && read_data_file(kInstanceLockFile).has_value();
    });
    EXPECT_TRUE(clear_user_files_keeping_mail_records());
    // The callback holds references to this test's local variables, so it is taken off before they
    // go out of scope.
    log.on_line({});

    // userplan.json, planfile.json and the ledger's namesake in sub. A different count would mean
    // the callback missed a deletion or a kept file was removed.
    EXPECT_EQ(deletions, 3);
    EXPECT_TRUE(kept_throughout);
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "userplan.json"));
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "planfile.json"));
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "sub" / kSentLedgerFile));
    EXPECT_EQ(read_data_file(kPendingRecordsFile), kOutbox);
    EXPECT_EQ(read_data_file(kSentLedgerFile), kLedger);
    EXPECT_EQ(read_data_file(kInstanceLockFile), "4242\nscrivora-client\nhost\n");
    // The very same files, not copies written back.
    EXPECT_EQ(inode_of(data_dir() / kPendingRecordsFile), outbox_inode);
    EXPECT_EQ(inode_of(data_dir() / kSentLedgerFile), ledger_inode);
    for (const char* name : {kPendingRecordsFile, kSentLedgerFile, kInstanceLockFile}) {
        EXPECT_TRUE(log.has("DEBUG", "已保留文件: " + (data_dir() / name).string())) << name;
    }
    EXPECT_TRUE(log.has("INFO", "目录 " + data_dir().string() + " 下的所有文件已清除"));
}

// What decides is the name in front of ".damaged-": copies of the ledger and the outbox stay, with
// or without a trailing "-2", while a copy of from.json goes.
TEST_F(ClearCacheFiles, DamagedMailRecordsKeptAsideStayToo)
{
    const char* const kept[] = {"sentledger.json.damaged-20250131-100000", "sentledger.json.damaged-20250131-100000-2",
                                "pendingrecords.json.damaged-20250131-100000"};
    for (const char* name : kept) write_data_file(name, "{damaged");
    write_data_file("from.json.damaged-20250131-100000", "{}");  // not a file the clear keeps
    write_data_file("userplan.json", "[]");

    EXPECT_TRUE(clear_user_files_keeping_mail_records());

    for (const char* name : kept) EXPECT_EQ(read_data_file(name), "{damaged") << name;
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "from.json.damaged-20250131-100000"));
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "userplan.json"));
}

// An outbox created by the clear would do harm: a run that finds an outbox but no ledger takes the
// ledger as lost and asks the author before mailing.
TEST_F(ClearCacheFiles, ClearingWithoutAnOutboxOrALedgerLeavesNoneBehind)
{
    write_data_file("userplan.json", "[]");
    EXPECT_TRUE(clear_user_files_keeping_mail_records());
    EXPECT_FALSE(std::filesystem::exists(data_dir() / kPendingRecordsFile));
    EXPECT_FALSE(std::filesystem::exists(data_dir() / kSentLedgerFile));
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "userplan.json"));
}

TEST_F(ClearCacheFiles, AfterAClearTheLedgerStillKeepsTheNextStartFromMailingTheEditorAgain)
{
    use_fake_sender();
    write_data_file(kSentLedgerFile, kLedger);
    ASSERT_TRUE(clear_user_files_keeping_mail_records());
    update_plan_file_path(nullptr, kPlanId, work_file);  // the registry went with the clear

    accept_start(plan_record(12), Json::array({channel_record(301), channel_record(302, "李编辑", 1, "li@163.com")}),
                 day_limit_record());
    start_tougao_api(host, {{kCid, kSender, kAuthCode}, "57", work_file});
    const std::string ledger_line =
        "activity:《春天的故事》已投递过该编辑，不再重复投稿，平台：起点中文网，编辑：张编辑，邮箱：zhang@163.com";
    // The worker runs on its own thread, so the test waits for the ledger's line before moving the
    // clock again. The first advance brings the turn that skips Zhang, the second the one that
    // mails Li.
    clock.advance(2min);
    ASSERT_TRUE(journal.wait_until([&] { return journal.count(ledger_line) == 1; }));
    clock.advance(2min);
    ASSERT_TRUE(journal.wait_until([&] { return journal.count("send_end:li@163.com") == 1; }));
    stop_send_email_task();
    // With the worker gone, no late mail can be added while the sent list is checked.
    ASSERT_TRUE(wait_until_no_worker(30s));

    ASSERT_EQ(sender.sent().size(), 1u);
    EXPECT_EQ(sender.sent()[0].r_email, "li@163.com");
    EXPECT_EQ(journal.count(ledger_line), 1u);
}

// The author's answer about reading the mailbox and how far it was read stay:
// without the marks the next look would report every bounce and reply again.
TEST_F(ClearCacheFiles, TheMailboxAnswerAndItsReadingMarksStay)
{
    write_data_file("mailboxconsent.json", R"({"read_mailbox": true})");
    write_data_file("mailboxwatch.json", R"({"author@qq.com": {"INBOX": {"uidvalidity": 1, "highest_uid": 42}}})");
    write_data_file("userplan.json", "[]");

    EXPECT_TRUE(clear_user_files_keeping_mail_records());

    EXPECT_EQ(read_data_file("mailboxconsent.json"), R"({"read_mailbox": true})");
    EXPECT_EQ(read_data_file("mailboxwatch.json"),
              R"({"author@qq.com": {"INBOX": {"uidvalidity": 1, "highest_uid": 42}}})");
    // Shows that the clear really deleted something, so the two mailbox files did not survive
    // merely because nothing ran.
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "userplan.json"));
}
