/*
 * Drives the window's clear-cache action from the question box to the fetch that follows it. A yes
 * deletes the data files and the stored code, then saves the form and requests the plans again; an
 * invalid id or a store that fails stops it before the fetch. The checks read the data folder, the
 * fake store, the recorded requests, the message boxes and the activity log. The outbox and the
 * sent ledger must survive a clear.
 */
#include <gtest/gtest.h>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "api/tougao_api/records/send_record_outbox.h"
#include "api/tougao_api/records/sent_ledger.h"
#include "form_window_fixture.h"
#include "gui/tougao/widgets/link_label.h"
#include "gui/tougao/widgets/title_bar.h"

namespace {
const QString kQuestion = QStringLiteral("确认清除|确定要清除缓存数据吗？建议只在功能使用异常的时候清除！");
const QString kClearedLine = QStringLiteral("清除缓存成功，即将自动获取最新投稿计划...");
}  // namespace

class ClearCacheTest : public FormWindowTest {
protected:
    // A window restored from saved values, with the plan cache and the
    // attachment registry on disk and a code in the store.
    std::unique_ptr<TougaoWindow> window_with_saved_data()
    {
        // The saved email_key is empty because the code sits in the store, not in the file. Files,
        // store and plans must all be in place before open_window(), which restores from them.
        write_from_json({{"cid", "1234567890"}, {"email", "author@qq.com"}, {"email_key", ""}});
        write_data_file("planfile.json", R"({"57": "/tmp/春天.docx"})");
        store_->secret = "storedcode123";
        serve_plans(Json::array({plan(57, "春天", 0)}));
        auto window = open_window();
        // Opening the window leaves requests and possibly boxes behind; dropping them lets each
        // test count only what the clear causes.
        service_.clear_requests();
        MessageBox::take_shown();
        return window;
    }
};

TEST_F(ClearCacheTest, NoLeavesEverythingAsItWas)
{
    auto window = window_with_saved_data();
    const QStringList log_before = activity_messages(*window);
    // The answer is queued first because the click does not return until the question has been
    // answered.
    MessageBox::push_answer(false);
    QTest::mouseClick(window->title_bar()->clear_cache_link(), Qt::LeftButton);

    EXPECT_EQ(box_texts(), QStringList{kQuestion});
    EXPECT_TRUE(read_data_file("from.json").has_value());
    EXPECT_TRUE(read_data_file("planfile.json").has_value());
    EXPECT_EQ(store_->secret, std::optional<std::string>("storedcode123"));
    EXPECT_EQ(activity_messages(*window), log_before);
    EXPECT_TRUE(service_.requests().empty());
}

TEST_F(ClearCacheTest, YesDeletesTheFilesAndTheCodeThenFetchesAgain)
{
    auto window = window_with_saved_data();
    // Forgets the store calls made while the window opened, so the list below holds only those of
    // the clear and the fetch.
    store_->calls.clear();

    // Looks at the files when the clear reports success, before the fetch writes again.
    std::optional<bool> files_gone;
    // The result stays empty if the success line is never logged, so a missing line fails the
    // check just as a leftover file does.
    log_.on_line([&](const LogLine& line) {
        if (line.message.find("下的所有文件已清除") != std::string::npos) {
            files_gone =
                !read_data_file("from.json") && !read_data_file("planfile.json") && !read_data_file("userplan.json");
        }
    });
    MessageBox::push_answer(true);
    QTest::mouseClick(window->title_bar()->clear_cache_link(), Qt::LeftButton);
    // The callback writes to a local variable, so it is detached as soon as the click is over.
    log_.on_line(nullptr);

    EXPECT_EQ(box_texts(), QStringList{kQuestion});
    EXPECT_EQ(files_gone, std::optional<bool>(true));
    EXPECT_FALSE(read_data_file("planfile.json").has_value());
    // The code was removed; the fetch then saved the form as it stands, code included.
    EXPECT_EQ(store_->calls, (std::vector<std::string>{"remove", "write"}));
    EXPECT_EQ(service_.requests_to(kPlanListPath).size(), 1u);
    EXPECT_TRUE(read_data_file("userplan.json").has_value());
    EXPECT_TRUE(read_data_file("from.json").has_value());
    const QStringList log = activity_messages(*window);
    ASSERT_GE(log.size(), 3);
    // Two entries stand ahead of the cleared line here; in the invalid-id test, where no fetch
    // follows, it is the first.
    EXPECT_EQ(log[2], kClearedLine);
}

TEST_F(ClearCacheTest, YesWithAnInvalidIdClearsButDoesNotWriteFromJsonAgain)
{
    auto window = window_with_saved_data();
    QLineEdit* id = window->entry_widgets()[0];
    QTest::mouseClick(id, Qt::LeftButton);
    // A letter in the id makes it invalid, so the form is refused when the fetch wants to save it.
    type_text(id, QStringLiteral("x"));
    window->submit_button()->setFocus();

    MessageBox::push_answer(true);
    window->clear_cache();

    EXPECT_EQ(box_texts(), (QStringList{kQuestion, QStringLiteral("提示|请输入网站右上角的10-15位ID号！")}));
    // The clear itself is complete, with the file and the code both gone; only the save and the
    // request after it are held back.
    EXPECT_FALSE(read_data_file("from.json").has_value());
    EXPECT_FALSE(store_->secret.has_value());
    EXPECT_TRUE(service_.requests().empty());
    EXPECT_EQ(activity_messages(*window).first(), kClearedLine);
}

TEST_F(ClearCacheTest, AStoreThatCannotRemoveTheCodeFailsTheClearWithoutAFetch)
{
    auto window = window_with_saved_data();
    store_->unreachable = "Access to keychain denied";
    const QStringList log_before = activity_messages(*window);

    MessageBox::push_answer(true);
    window->clear_cache();

    EXPECT_EQ(box_texts(), (QStringList{kQuestion, QStringLiteral("失败|清除失败，请联系客服！")}));
    // The failure does not bring the files back: from.json is gone although the code could not be
    // removed.
    EXPECT_FALSE(read_data_file("from.json").has_value());
    EXPECT_TRUE(service_.requests().empty());
    EXPECT_EQ(activity_messages(*window), log_before);
}

TEST_F(ClearCacheTest, YesKeepsTheOutboxAndTheLedgerByteForByte)
{
    // Both texts are compared as whole strings afterwards, so even a change of indentation would
    // show.
    const std::string outbox = "[\n    {\n        \"key\": \"0123456789abcdef\",\n        \"record\": {}\n    }\n]";
    const std::string ledger = "[\n    {\n        \"planid\": 57,\n        \"channelid\": 301\n    }\n]";
    write_data_file(kPendingRecordsFile, outbox);
    write_data_file(kSentLedgerFile, ledger);
    auto window = window_with_saved_data();

    MessageBox::push_answer(true);
    window->clear_cache();

    // Shows that the clear really ran; otherwise the two kept files would prove nothing.
    EXPECT_FALSE(read_data_file("planfile.json").has_value());
    EXPECT_EQ(read_data_file(kPendingRecordsFile), outbox);
    EXPECT_EQ(read_data_file(kSentLedgerFile), ledger);
    EXPECT_TRUE(log_.has("DEBUG", "已保留文件: " + (data_dir() / kPendingRecordsFile).string()));
    EXPECT_TRUE(log_.has("DEBUG", "已保留文件: " + (data_dir() / kSentLedgerFile).string()));
}
