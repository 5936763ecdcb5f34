/*
 * Builds a TougaoWindow over prepared storage and checks what its start restores: the ID and
 * mailbox from from.json, the authorization code from the credential store, and then the plans
 * from the service. Each test must set up the file, the store and the fake reply before it
 * constructs the window, because restore and fetch are finished when the constructor returns. The
 * automatic fetch needs both an ID and a mailbox, and it saves the form again on its way. The
 * tests also follow the code itself, which may end up in the store but not in from.json or the
 * diagnostic log.
 */
#include <gtest/gtest.h>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <algorithm>

#include "form_window_fixture.h"
#include "gui/tougao/widgets/plan_table_model.h"

namespace {

// The activity log is compared line by line with these texts, after activity_messages has cut off
// the time stamps, so a changed wording in the program must be changed here too.
const QString kAutoFetchLine = QStringLiteral("获取到ID和email，开始自动获取投稿计划...");
const QString kFetchedLine =
    QStringLiteral("获取投稿计划成功，已更新表格数据。点击表格操作列 [开始投稿] 选择作品文件就会自动投稿了哦~");
const QString kClearCacheHintLine = QStringLiteral("如果选择作品文件出现异常，请点击页面顶部的 [清除缓存]");
// 《春天》 is listed running, and this data directory has no work file for it.
const QString kCannotResumeLine = QStringLiteral(
    "《春天》上次关闭时仍在投稿中，但作品文件已不存在，无法自动继续。请点击 [暂停投稿]，再点击 [开始投稿] 继续投稿");

// from.json as the program writes it, byte for byte.
const char* const kSavedFromJson =
    "{\n    \"cid\": \"1234567890\",\n    \"email\": \"author@qq.com\",\n    \"email_key\": \"\"\n}";

}  // namespace

using FormRestoreTest = FormWindowTest;

// The complete case: file, store and service all answer, so the form is filled and one request
// fetches two plans.
TEST_F(FormRestoreTest, StoredIdMailboxAndCodeFillTheFormAndFetchThePlans)
{
    write_from_json({{"cid", "1234567890"}, {"email", "author@qq.com"}, {"email_key", ""}});
    store_->secret = "storedcode123";
    // Plan 57 has status 1, which counts as running, and so produces the line that it cannot
    // resume. Plan 58 has status 0 and adds no line of its own.
    serve_plans(Json::array({plan(57, "春天", 1), plan(58, "夏天", 0)}));

    TougaoWindow window(nullptr, store_);

    const auto fields = window.entry_widgets();
    EXPECT_EQ(fields[0]->text(), QStringLiteral("1234567890"));
    EXPECT_EQ(fields[1]->text(), QStringLiteral("author@qq.com"));
    EXPECT_EQ(fields[2]->text(), QStringLiteral("storedcode123"));
    // The code is masked only once a real one is in the field. A placeholder is ordinary text in
    // the same field and has to stay readable, so there the mode is Normal.
    EXPECT_EQ(fields[2]->echoMode(), QLineEdit::Password);
    // Dark grey marks a real value and the lighter 0xAEAEAE a placeholder. The test clicks into no
    // field, so no caret disturbs the measured colour.
    for (QLineEdit* field : fields) EXPECT_EQ(rendered_text_colour(field), QColor(0x33, 0x33, 0x33));

    ASSERT_EQ(service_.requests_to(kPlanListPath).size(), 1u);
    EXPECT_EQ(window.table_model()->rowCount(), 2);
    // Newest first: the hint stands on top, the restore's own line at the bottom.
    EXPECT_EQ(activity_messages(window),
              (QStringList{kCannotResumeLine, kClearCacheHintLine, kFetchedLine, kAutoFetchLine}));
    EXPECT_TRUE(log_.has("DEBUG", R"(本地存储的输入框值：{"cid":"1234567890","email":"author@qq.com"})"));
    // Searches the captured log as a whole, not just the line checked above, so the code may not
    // slip out through another message either.
    EXPECT_EQ(log_.all_text().find("storedcode123"), std::string::npos) << "the code reached the diagnostic log";
    EXPECT_EQ(read_data_file("from.json"), std::optional<std::string>(kSavedFromJson));
}

// An ID without a mailbox is restored but is not enough to fetch. The two missing values leave
// their fields on grey placeholders, and the debug line lists just the key that was stored.
TEST_F(FormRestoreTest, WithOnlyAnIdStoredNothingIsFetched)
{
    write_from_json({{"cid", "1234567890"}});
    TougaoWindow window(nullptr, store_);

    const auto fields = window.entry_widgets();
    EXPECT_EQ(fields[0]->text(), QStringLiteral("1234567890"));
    EXPECT_EQ(fields[1]->text(), TougaoWindow::placeholders[1]);
    EXPECT_EQ(fields[2]->text(), TougaoWindow::placeholders[2]);
    EXPECT_EQ(fields[2]->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(rendered_text_colour(fields[0]), QColor(0x33, 0x33, 0x33));
    EXPECT_EQ(rendered_text_colour(fields[1]), QColor(0xAE, 0xAE, 0xAE));
    EXPECT_TRUE(service_.requests().empty());
    EXPECT_TRUE(activity_messages(window).isEmpty());
    EXPECT_TRUE(log_.has("DEBUG", R"(本地存储的输入框值：{"cid":"1234567890"})"));
}

TEST_F(FormRestoreTest, ACodeInAnOlderReleasesFromJsonIsRestoredAndMovedToTheStore)
{
    write_from_json({{"cid", "1234567890"}, {"email", "author@qq.com"}, {"email_key", "legacycode99"}});
    // The store holds a different code on purpose: the one in from.json has to win, and the save
    // that follows must replace this value.
    store_->secret = "outdated";
    serve_plans(Json::array({plan(57, "春天", 0)}));

    TougaoWindow window(nullptr, store_);

    EXPECT_EQ(window.entry_widgets()[2]->text(), QStringLiteral("legacycode99"));
    EXPECT_EQ(window.entry_widgets()[2]->echoMode(), QLineEdit::Password);
    // The restore's fetch saved the form: the code left from.json for the store.
    EXPECT_EQ(read_data_file("from.json"), std::optional<std::string>(kSavedFromJson));
    EXPECT_EQ(store_->secret, std::optional<std::string>("legacycode99"));
    EXPECT_EQ(log_.all_text().find("legacycode99"), std::string::npos);
}

// Without a from.json the credential store is not even read, so a first start cannot trigger a
// keyring prompt.
TEST_F(FormRestoreTest, NothingStoredLeavesThePlaceholdersAndAsksNothing)
{
    TougaoWindow window(nullptr, store_);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(window.entry_widgets()[i]->text(), TougaoWindow::placeholders[i]);
    EXPECT_TRUE(log_.has("DEBUG", "本地存储的输入框值："));
    EXPECT_TRUE(service_.requests().empty());
    EXPECT_EQ(store_->reads, 0);
}

TEST_F(FormRestoreTest, AnUnreadableFromJsonIsLoggedAndTheWindowOpens)
{
    // JSON cut off in the middle, so parsing fails. The window must still open with its
    // placeholders.
    write_data_file("from.json", "{\"cid\": ");
    TougaoWindow window(nullptr, store_);

    EXPECT_EQ(window.entry_widgets()[0]->text(), TougaoWindow::placeholders[0]);
    const auto debug = log_.messages("DEBUG");
    // Looks for a message that starts with the fixed text and goes on after it. This proves that a
    // reason is logged without tying the test to the parser's wording.
    EXPECT_TRUE(std::any_of(debug.begin(), debug.end(), [](const std::string& m) {
        return m.rfind("没有读取到本地存储的输入框值：", 0) == 0 &&
               m.size() > std::string("没有读取到本地存储的输入框值：").size();
    }));
    EXPECT_TRUE(service_.requests().empty());
}

TEST_F(FormRestoreTest, WithoutAUsableStoreTheIdAndMailboxAreStillRestoredAndFetched)
{
    write_from_json({{"cid", "1234567890"}, {"email", "author@qq.com"}, {"email_key", ""}});
    // With this set, the fake store fails both the read at the start and the write during the
    // save. Each failure is logged under its own prefix below, and neither stops the fetch.
    store_->unreachable = "The name org.freedesktop.secrets was not provided by any .service files";
    serve_plans(Json::array({plan(57, "春天", 0)}));

    TougaoWindow window(nullptr, store_);

    EXPECT_EQ(window.entry_widgets()[0]->text(), QStringLiteral("1234567890"));
    EXPECT_EQ(window.entry_widgets()[1]->text(), QStringLiteral("author@qq.com"));
    EXPECT_EQ(window.entry_widgets()[2]->text(), TougaoWindow::placeholders[2]);
    EXPECT_TRUE(log_.has("DEBUG", "读取系统凭据存储中的邮箱授权码失败：" + *store_->unreachable));
    // The fetch's save wrote from.json, then reported the store and went on.
    EXPECT_EQ(read_data_file("from.json"), std::optional<std::string>(kSavedFromJson));
    EXPECT_TRUE(log_.has("DEBUG", "保存输入框值到本地失败：系统凭据存储：" + *store_->unreachable));
    EXPECT_EQ(service_.requests_to(kPlanListPath).size(), 1u);
    EXPECT_EQ(window.table_model()->rowCount(), 1);
}

// The form is saved before the request goes out, so a failed fetch does not cost the user what was
// typed.
TEST_F(FormRestoreTest, AFetchThatFailsHasAlreadySavedTheValuesForTheNextStart)
{
    service_.set_reply(kPlanListPath, FakeReply{500, "oops"});
    {
        // The inner scope destroys the first window before the second is built. The second can
        // then know the values only from from.json and the shared store.
        auto window = open_window();
        type_into(window->entry_widgets()[0], QStringLiteral("1234567890"));
        type_into(window->entry_widgets()[1], QStringLiteral("author@qq.com"));
        type_into(window->entry_widgets()[2], QStringLiteral("typedcode12"));
        QTest::mouseClick(window->submit_button(), Qt::LeftButton);
        EXPECT_EQ(box_texts(), QStringList{QStringLiteral("提示|获取投稿计划失败，请联系客服！")});
        // A failed fetch started by the button is reported in a message box and leaves no line in
        // the activity log.
        EXPECT_TRUE(activity_messages(*window).isEmpty());
    }

    TougaoWindow next_start(nullptr, store_);
    EXPECT_EQ(next_start.entry_widgets()[0]->text(), QStringLiteral("1234567890"));
    EXPECT_EQ(next_start.entry_widgets()[1]->text(), QStringLiteral("author@qq.com"));
    EXPECT_EQ(next_start.entry_widgets()[2]->text(), QStringLiteral("typedcode12"));
}
