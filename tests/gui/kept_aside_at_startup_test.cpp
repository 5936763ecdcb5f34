// A damaged outbox or ledger found when the program starts: kept aside byte
// for byte, and the author told once the window is up (after the restore's
// fetch), with an activity line for each, a box for the outbox and, for the
// ledger, the question whether to go on without mailing anyone it may name.
#include <QTest>
#include <filesystem>

#include "api/tougao_api/records/send_record_outbox.h"
#include "api/tougao_api/records/sent_ledger.h"
#include "form_window_fixture.h"
#include "gui/tougao/widgets/plan_table_model.h"
#include "utils/fileUtils/kept_aside_notices.h"

namespace {

// The three lines that the restore and its fetch leave in the activity log, in the order they
// appear: fetch started, table updated, hint about the cache.
const QString kAutoFetchLine = QStringLiteral("获取到ID和email，开始自动获取投稿计划...");
const QString kFetchedLine =
    QStringLiteral("获取投稿计划成功，已更新表格数据。点击表格操作列 [开始投稿] 选择作品文件就会自动投稿了哦~");
const QString kClearCacheHintLine = QStringLiteral("如果选择作品文件出现异常，请点击页面顶部的 [清除缓存]");
// JSON cut off in the middle of a string, as a write that stopped halfway would leave it.
const std::string kDamagedOutbox = "[\n    {\n        \"key\": \"01";
// A byte order mark in front of an empty array. The tests expect the ledger to be kept aside for
// it, although the array itself is well formed.
const std::string kDamagedLedger = "\xEF\xBB\xBF[]";

class KeptAsideAtStartup : public FormWindowTest {
protected:
    KeptAsideAtStartup()
    {
        // Notices and shown boxes outlive a single test, so leftovers are taken out before they
        // can be counted here.
        take_kept_aside_notices();
        MessageBox::take_shown();
        write_from_json({{"cid", "1234567890"}, {"email", "author@qq.com"}, {"email_key", ""}});
        store_->secret = "storedcode123";
        serve_plans(Json::array({plan(57, "春天", 0)}));
        write_data_file(kPendingRecordsFile, kDamagedOutbox);
        write_data_file(kSentLedgerFile, kDamagedLedger);
    }
    ~KeptAsideAtStartup() override { take_kept_aside_notices(); }

    std::filesystem::path kept_copy_of(const std::string& name) const
    {
        // What follows ".damaged-" in the name is not known beforehand, so the copy is found by
        // its prefix.
        for (const auto& entry : std::filesystem::directory_iterator(data_dir())) {
            if (entry.path().filename().string().rfind(name + ".damaged-", 0) == 0) return entry.path();
        }
        ADD_FAILURE() << "no kept copy of " << name;
        return {};
    }

    QString outbox_text() const
    {
        return QString::fromStdString("待上报发送记录文件 pendingrecords.json 无法读取，已另存为 " +
                                      kept_copy_of(kPendingRecordsFile).string() +
                                      "。AI邮箱客户端将使用新的空记录继续运行。");
    }
    QString ledger_text() const
    {
        return QString::fromStdString("已投递记录文件 sentledger.json 无法读取，已另存为 " +
                                      kept_copy_of(kSentLedgerFile).string() +
                                      "，能读出的投递记录已保留，请在提示框中选择是否继续投稿。");
    }

    void expect_kept_byte_for_byte() const
    {
        EXPECT_EQ(read_data_file(kept_copy_of(kPendingRecordsFile).filename().string()), kDamagedOutbox);
        EXPECT_EQ(read_data_file(kept_copy_of(kSentLedgerFile).filename().string()), kDamagedLedger);
        EXPECT_FALSE(std::filesystem::exists(data_dir() / kPendingRecordsFile));
        EXPECT_FALSE(std::filesystem::exists(data_dir() / kSentLedgerFile));
    }

    // Told once, and asked once; `answer` the line the answer wrote.
    void expect_told_once(const TougaoWindow& window, const QString& answer) const
    {
        const std::vector<MessageBox::Shown> shown = MessageBox::take_shown();
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0].kind, MessageBox::Kind::Warning);
        EXPECT_EQ(shown[0].title, QStringLiteral("提示"));
        EXPECT_EQ(shown[0].text, outbox_text());
        EXPECT_EQ(shown[1].kind, MessageBox::Kind::Question);
        EXPECT_EQ(shown[1].title, QStringLiteral("提示"));
        EXPECT_TRUE(shown[1].text.startsWith(QString::fromStdString(
            "已投递记录文件 sentledger.json 无法读取，已另存为 " + kept_copy_of(kSentLedgerFile).string() +
            "。能读出的投递记录 0 条，其余内容中提到的邮箱地址 0 个。")))
            << shown[1].text.toStdString();
        EXPECT_EQ(shown[1].text_format, Qt::PlainText);
        // Newest first: after the restore and its fetch.
        EXPECT_EQ(activity_messages(window), (QStringList{answer, ledger_text(), outbox_text(), kClearCacheHintLine,
                                                          kFetchedLine, kAutoFetchLine}));
    }

    const QString kStopped = QStringLiteral("已按您的选择停止投稿。已投递记录文件尚未恢复，下次开始投稿时会再次询问。");
    const QString kGoingOn =
        QStringLiteral("已按您的选择继续投稿：读出的记录中的编辑和其余内容中提到的邮箱地址不会再自动投递。");
};

}  // namespace

TEST_F(KeptAsideAtStartup, BothFilesAreKeptAsideAndTheAuthorToldOnce)
{
    // No answer queued: the box's default, no, which leaves the ledger gone.
    TougaoWindow window(nullptr, store_);
    expect_kept_byte_for_byte();
    expect_told_once(window, kStopped);
}

TEST_F(KeptAsideAtStartup, GoingOnWritesTheLedgerAgain)
{
    MessageBox::push_answer(true);
    TougaoWindow window(nullptr, store_);
    EXPECT_EQ(read_data_file(kSentLedgerFile), "[]");
    expect_told_once(window, kGoingOn);
}

TEST_F(KeptAsideAtStartup, TheProgramsWindowTellsOnlyOnceItHasBeenPaintedAndHasFetched)
{
    TougaoWindow window(nullptr, store_, StartupFetch::AfterFirstPaint);
    // Kept aside at once; nothing shown over an empty desktop.
    expect_kept_byte_for_byte();
    EXPECT_TRUE(MessageBox::take_shown().empty());

    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return activity_messages(window).size() == 6; }, 20000));
    EXPECT_EQ(window.table_model()->rowCount(), 1);
    expect_told_once(window, kStopped);
}
