// The plan's submission history as the author reaches and uses it: opened by
// a double-click, Enter or the row's menu (a single click and a double-click
// in 操作 keep their meaning), the ledger's rows and counts, sorting, the two
// answers about a mail of unknown outcome and the export.
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include "api/tougao_api/mailbox/mailbox_watch_consent.h"
#include "api/tougao_api/records/send_record_outbox.h"
#include "api/tougao_api/records/sent_ledger.h"
#include "api/tougao_api/run/tougao_clock.h"
#include "form_window_fixture.h"
#include "gui/select_file/file_dialog.h"
#include "gui/tougao/window/submission_history_window.h"
#include "plan_table_pointer.h"
#include "utils/local_time.h"

namespace {

// Builds one ledger entry of plan 57. The plan and channel numbers stand twice, at the top level
// and in the nested record; the nested record is what a later test finds in the outbox. The key
// comes from the channel, so 302 gives "k302", and entries stay distinct as long as their channels
// differ. `answered` decides whether a sent mail counts as reported (已上报) or not (未上报).
Json ledger_entry(int channelid, const std::string& bianji, const std::string& email, const std::string& time,
                  const std::string& state, bool answered = false)
{
    return {{"planid", 57},
            {"channelid", channelid},
            {"bianji_email", email},
            {"time", time},
            {"works_name", "春天"},
            {"record", {{"cid", "1234567890"}, {"email", "author@qq.com"}, {"planid", 57}, {"channelid", channelid}}},
            {"key", "k" + std::to_string(channelid)},
            {"state", state},
            {"record_answered", answered},
            {"pingtai", "起点中文网"},
            {"bianji", bianji}};
}

// Sends a left button's events at `point` of `widget` as a desktop delivers
// a double-click: press, release, double-click, release.
void double_click(QWidget* widget, QPoint point)
{
    const QPointF local(point);
    const QPointF global(widget->mapToGlobal(point));
    // The second press of a double-click arrives as MouseButtonDblClick instead of another
    // MouseButtonPress, so a handler that acts on presses sees just one.
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                    QEvent::MouseButtonRelease}) {
        // Qt's buttons() gives the state after the event: on a release the left button is no
        // longer held, though it is still the button that caused the event.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, local, local, global, Qt::LeftButton, held, Qt::NoModifier);
        // sendEvent delivers before it returns, so the event can live on the stack and the caller
        // can check the effect right after double_click.
        QApplication::sendEvent(widget, &event);
    }
}

// Gives each test a main window with three plans and, for plan 57 in row 0, a ledger of three
// mails: 301 sent and reported, 302 of unknown outcome, 303 sent and not yet reported. The tests
// open the history from a row, preload answers for the message and file dialogs, click, and then
// compare the history's table with the data files.
class SubmissionHistoryTest : public FormWindowTest {
protected:
    void SetUp() override
    {
        // Times lie about a day back and one minute apart, so t1_ < t2_ < t3_ and none is in the
        // future. With the clock at 10:00 they are 10:01, 10:02 and 10:03 of the day before.
        const auto at = [](int minutes) {
            return format_local_time(tougao_now() - std::chrono::hours(24) + std::chrono::minutes(minutes));
        };
        t1_ = at(1);
        t2_ = at(2);
        t3_ = at(3);
        write_data_file(kSentLedgerFile, Json::array({ledger_entry(301, "张编辑", "zhang@163.com", t1_, "sent", true),
                                                      ledger_entry(302, "李编辑", "li@163.com", t2_, "uncertain"),
                                                      ledger_entry(303, "王编辑", "wang@163.com", t3_, "sent")})
                                             .dump(4));
        serve_plans(Json::array({plan(57, "春天", 1), plan(58, "秋日", 0), plan(59, "冬雪", 8)}));
        service_.set_json_reply(kPlanStatusPath, {{"code", 200}}, 500);
        // The stored authorization code is empty, which is why a start from the table stops at the
        // box asking for it.
        write_from_json({{"cid", "1234567890"}, {"email", "author@qq.com"}, {"email_key", ""}});
        // Ledger, plan list and stored form have to be in place before this call: the row count is
        // checked straight after it, without waiting.
        window_ = open_window();
        ASSERT_EQ(window_->table_model()->rowCount(), 3);
        // Taking the boxes also empties the list, so what opening the window showed does not count
        // in a test's own checks.
        MessageBox::take_shown();
    }

    // findChildren also returns hidden windows, so a count from here says how many histories
    // exist, not how many are on screen; visibility needs its own check.
    std::vector<SubmissionHistoryWindow*> histories() const
    {
        const QList<SubmissionHistoryWindow*> found = window_->findChildren<SubmissionHistoryWindow*>();
        return {found.begin(), found.end()};
    }

    // Matches by plan ID because histories of several plans can be open at once. ADD_FAILURE does
    // not stop the test, so callers must check for nullptr before they use the result.
    SubmissionHistoryWindow* open_history_of_row(int row)
    {
        window_->open_submission_history(row);
        for (SubmissionHistoryWindow* history : histories()) {
            if (history->planid() == window_->row_key(row)) return history;
        }
        ADD_FAILURE() << "no history window of row " << row;
        return nullptr;
    }

    // Reads the model the view itself uses, so the texts come in the order shown and follow a
    // sort.
    static QStringList column_texts(const SubmissionHistoryWindow& history, int column)
    {
        QStringList texts;
        const QAbstractItemModel* model = history.table()->model();
        for (int row = 0; row < model->rowCount(); ++row) texts << model->index(row, column).data().toString();
        return texts;
    }

    // Finds the row by the editor's name in column 2, so it works in whatever order the table
    // stands. A name that is not listed leaves the selection as it was.
    static void select_editor(SubmissionHistoryWindow& history, const QString& bianji)
    {
        const QAbstractItemModel* model = history.table()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 2).data().toString() == bianji) history.table()->selectRow(row);
        }
    }

    // Ledger times from oldest to newest, for channels 301, 302 and 303.
    std::string t1_, t2_, t3_;
    // A member of the derived fixture, so it is destroyed before the inherited fake service that
    // the window talks to.
    std::unique_ptr<TougaoWindow> window_;
};

}  // namespace

TEST_F(SubmissionHistoryTest, ADoubleClickOrEnterOpensItAndAClickOrADoubleClickInTheOperationsColumnDoNot)
{
    QTableView* table = window_->table();
    click_table(table, cell_point(table, 0, 1, 10));
    EXPECT_TRUE(histories().empty()) << "a single click keeps its meaning";

    // 开始投稿 double-clicked: one start (it stops at the missing code), no history.
    double_click(table->viewport(), operations_point(table, 1, 10));
    EXPECT_TRUE(histories().empty());
    EXPECT_EQ(box_texts(), QStringList{QStringLiteral("提示|请输入正确的邮箱授权码！")});
    // The box alone would not show which row was started. The log line names it, counting rows
    // from 1 (row 1 is 2), and must occur exactly once although the button was pressed twice.
    size_t starts = 0;
    for (const std::string& line : log_.messages("DEBUG")) {
        starts += line == "点击了序号为  2 的行的开始投稿按钮，planid: 58" ? 1 : 0;
    }
    EXPECT_EQ(starts, 1u);

    double_click(table->viewport(), cell_point(table, 0, 1, 10));
    ASSERT_EQ(histories().size(), 1u);
    EXPECT_EQ(histories()[0]->planid(), QStringLiteral("57"));
    EXPECT_EQ(histories()[0]->windowTitle(), QStringLiteral("投稿记录 - 《春天》"));
    EXPECT_TRUE(histories()[0]->isVisible());

    // Enter on the selected row; the open history of 57 is reused, not doubled.
    table->setFocus();
    // Row 1 is plan 58, which has no history open yet, so Enter has to add a second one.
    table->selectRow(1);
    QTest::keyClick(table, Qt::Key_Return);
    ASSERT_EQ(histories().size(), 2u);
    // Another column of row 0, whose history is already open: the count stays at 2.
    double_click(table->viewport(), cell_point(table, 0, 2, 10));
    EXPECT_EQ(histories().size(), 2u);
    // box_texts() was emptied by the check above, so this covers the steps since then.
    EXPECT_EQ(box_texts(), QStringList());
}

TEST_F(SubmissionHistoryTest, TheRowsMenuOpensItAndOffersTheRowsOperations)
{
    QTableView* table = window_->table();
    QStringList offered;
    // Queued before the menu opens, because show_plan_row_menu returns only once the menu is
    // closed; the timer fires in the menu's own event loop. The ASSERT inside leaves just the
    // lambda, not the test.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (const QAction* action : menu->actions()) {
            if (!action->isSeparator()) offered << action->text();
        }
        // The first action is 查看投稿记录; Enter triggers it and closes the menu, which lets the
        // blocked call return.
        menu->setActiveAction(menu->actions().front());
        QTest::keyClick(menu, Qt::Key_Return);
    });
    window_->show_plan_row_menu(cell_point(table, 1, 1, 10), table);
    // Plan 58 is not running, so the menu offers 开始投稿, as its operations cell does.
    EXPECT_EQ(offered,
              (QStringList{QStringLiteral("查看投稿记录"), QStringLiteral("开始投稿"), QStringLiteral("已售出")}));
    ASSERT_EQ(histories().size(), 1u);
    EXPECT_EQ(histories()[0]->planid(), QStringLiteral("58"));
}

TEST_F(SubmissionHistoryTest, EveryMailOfThePlanNewestFirstWithCountsAndSortable)
{
    SubmissionHistoryWindow* history = open_history_of_row(0);
    ASSERT_NE(history, nullptr);
    // Channels 301 and 303 are sent, the first reported and the second not, and 302 is unknown: 3
    // = (1 + 1) + 1.
    EXPECT_EQ(history->counts_label()->text(),
              QStringLiteral("共 3 封：已投递 2 封（已上报 1 封，未上报 1 封），结果未知 1 封"));
    EXPECT_EQ(column_texts(*history, 0),
              (QStringList{QString::fromStdString(t3_), QString::fromStdString(t2_), QString::fromStdString(t1_)}));
    EXPECT_EQ(column_texts(*history, 4), (QStringList{QStringLiteral("已投递，未上报"), QStringLiteral("结果未知"),
                                                      QStringLiteral("已投递，已上报")}));
    EXPECT_EQ(column_texts(*history, 3), (QStringList{QStringLiteral("wang@163.com"), QStringLiteral("li@163.com"),
                                                      QStringLiteral("zhang@163.com")}));

    // Ascending by address moves 302 to the front, an order that differs from both the ledger's
    // and the newest-first one.
    history->table()->sortByColumn(3, Qt::AscendingOrder);
    EXPECT_EQ(column_texts(*history, 3), (QStringList{QStringLiteral("li@163.com"), QStringLiteral("wang@163.com"),
                                                      QStringLiteral("zhang@163.com")}));
    // The export follows the table's order.
    EXPECT_EQ(history->shown_rows().front().bianji_email, "li@163.com");

    // Only a mail of unknown outcome can be answered.
    EXPECT_FALSE(history->found_button()->isEnabled());
    select_editor(*history, QStringLiteral("张编辑"));
    EXPECT_FALSE(history->found_button()->isEnabled());
    EXPECT_FALSE(history->not_sent_button()->isEnabled());
    select_editor(*history, QStringLiteral("李编辑"));
    EXPECT_TRUE(history->found_button()->isEnabled());
    EXPECT_TRUE(history->not_sent_button()->isEnabled());
}

TEST_F(SubmissionHistoryTest, FoundInTheSentFolderAfterItsQuestionMakesTheMailSentAndQueuesItsRecord)
{
    SubmissionHistoryWindow* history = open_history_of_row(0);
    ASSERT_NE(history, nullptr);
    select_editor(*history, QStringLiteral("李编辑"));

    // The answer must be queued before the click, since the question is asked and answered inside
    // click().
    MessageBox::push_answer(false);
    history->found_button()->click();
    ASSERT_EQ(MessageBox::take_shown().size(), 1u);
    EXPECT_TRUE(column_texts(*history, 4).contains(QStringLiteral("结果未知")));
    // After a refusal the outbox file does not even exist, so no record was queued.
    EXPECT_FALSE(read_data_file(kPendingRecordsFile).has_value());

    MessageBox::push_answer(true);
    history->found_button()->click();
    const auto shown = MessageBox::take_shown();
    ASSERT_EQ(shown.size(), 1u);
    // The question names the mail by platform, editor, address and time, so the author can look
    // for exactly that one.
    EXPECT_EQ(shown[0].text,
              QStringLiteral("确定在邮箱的「已发送」中找到了这封邮件吗？\n\n平台：起点中文网，编辑：李编辑，"
                             "邮箱：li@163.com，时间：%1\n\n确定后这封邮件记为已投递，并上报给投稿服务；"
                             "该编辑不会再收到这部作品。")
                  .arg(QString::fromStdString(t2_)));
    // Mail 302 moves from unknown to sent but unreported: 2 + 1 = 3 sent, 1 + 1 = 2 unreported.
    // The part about unknown outcomes disappears when its count is zero.
    EXPECT_EQ(history->counts_label()->text(), QStringLiteral("共 3 封：已投递 3 封（已上报 1 封，未上报 2 封）"));
    // A missing file reads as an empty list, so the size check fails cleanly instead of an empty
    // optional being dereferenced.
    const Json outbox = Json::parse(read_data_file(kPendingRecordsFile).value_or("[]"));
    ASSERT_EQ(outbox.size(), 1u);
    EXPECT_EQ(outbox[0]["record"]["channelid"], 302);
    // The activity log lists its newest line first.
    EXPECT_EQ(
        activity_messages(*window_).front(),
        QStringLiteral("《春天》已确认发给该编辑的邮件已经发出，平台：起点中文网，编辑：李编辑，邮箱：li@163.com。"
                       "投稿记录将上报给投稿服务"));
    EXPECT_FALSE(history->found_button()->isEnabled()) << "the row is settled and still selected";
}

TEST_F(SubmissionHistoryTest, NotSentAfterItsQuestionKeepsTheMailShownAsNotSent)
{
    SubmissionHistoryWindow* history = open_history_of_row(0);
    ASSERT_NE(history, nullptr);
    select_editor(*history, QStringLiteral("李编辑"));
    MessageBox::push_answer(true);
    history->not_sent_button()->click();
    ASSERT_EQ(MessageBox::take_shown().size(), 1u);
    // The mail keeps its row and its place by time; only its state text changes.
    EXPECT_EQ(column_texts(*history, 4), (QStringList{QStringLiteral("已投递，未上报"), QStringLiteral("已确认未发出"),
                                                      QStringLiteral("已投递，已上报")}));
    // A mail confirmed as not sent still counts in the total of 3, under a heading of its own.
    EXPECT_EQ(history->counts_label()->text(),
              QStringLiteral("共 3 封：已投递 2 封（已上报 1 封，未上报 1 封），已确认未发出 1 封"));
    EXPECT_FALSE(read_data_file(kPendingRecordsFile).has_value());
    // ok() is checked first, so that a ledger that could not be read is not taken for "no such
    // mail". An empty `found` means nothing holds this editor back any more.
    const Result<SentMailHit> hit = find_sent_mail(57, 302, "li@163.com");
    ASSERT_TRUE(hit.ok());
    EXPECT_FALSE(hit->found.has_value()) << "the next run mails that editor";
}

TEST_F(SubmissionHistoryTest, TheExportWritesTheTableAsCsvThroughTheSaveDialog)
{
    SubmissionHistoryWindow* history = open_history_of_row(0);
    ASSERT_NE(history, nullptr);
    const QString path = QString::fromStdString((data_dir().parent_path() / "春天-投稿记录.csv").string());
    // Drops earlier requests, so the count below covers this export alone.
    FileDialog::take_requests();
    FileDialog::push_answer(path);
    history->export_button()->click();
    const auto requests = FileDialog::take_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].suggested_name, QStringLiteral("春天-投稿记录.csv"));
    EXPECT_EQ(requests[0].filter, QStringLiteral("CSV 文件 (*.csv)"));
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The expected text comes from history_csv over the rows shown, so this checks that the file
    // holds exactly those rows in the table's order.
    EXPECT_EQ(written.readAll().toStdString(), history_csv(history->shown_rows()));
    EXPECT_EQ(history->status_label()->text(), QStringLiteral("已导出 3 条记录到 %1").arg(path));

    // Cancelled: nothing written, nothing said.
    history->status_label()->clear();
    // The label was cleared just before, so the empty text below proves that cancelling set no
    // message.
    FileDialog::push_cancel();
    history->export_button()->click();
    EXPECT_TRUE(history->status_label()->text().isEmpty());

    // A folder that cannot be written: the error box, no file.
    FileDialog::push_answer(QStringLiteral("/proc/no-such-folder/投稿记录.csv"));
    // No folder can be created under /proc, not even by root, so the write fails whoever runs the
    // test.
    history->export_button()->click();
    const auto shown = MessageBox::take_shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, QStringLiteral("失败"));
    EXPECT_EQ(shown[0].text,
              QStringLiteral("投稿记录没有导出：无法写入文件 /proc/no-such-folder/投稿记录.csv，请换一个文件夹再试"));
}

// 恢复投递 is offered only for an address a bounce marked dead, asks once,
// and undoes the mark; the switch keeps the author's answer about reading
// the mailbox.
TEST_F(SubmissionHistoryTest, ADeadAddressIsRestoredAfterItsQuestionAndTheSwitchKeepsTheAnswer)
{
    Json ledger = Json::parse(*read_data_file(kSentLedgerFile));
    // Index 2 is channel 303. Its state stays "sent"; the bounce is recorded beside it under
    // "outcome", and `dead_address` marks the address itself. The ledger is rewritten before the
    // history opens, so the history shows the bounce.
    ledger[2]["outcome"] = {{"state", "bounced"}, {"reason", "550 User unknown"}, {"dead_address", true}};
    write_data_file(kSentLedgerFile, ledger.dump(4));
    SubmissionHistoryWindow* history = open_history_of_row(0);
    ASSERT_NE(history, nullptr);
    EXPECT_TRUE(column_texts(*history, 4).contains(QStringLiteral("已退信（原因：550 User unknown）")));
    select_editor(*history, QStringLiteral("李编辑"));
    // Mail 302 has no bounce, so there is nothing to restore.
    EXPECT_FALSE(history->restore_button()->isEnabled());
    select_editor(*history, QStringLiteral("王编辑"));
    ASSERT_TRUE(history->restore_button()->isEnabled());

    MessageBox::push_answer(false);
    history->restore_button()->click();
    // The mark is looked up by sender and recipient together. After a refusal it must still be
    // there.
    EXPECT_TRUE(dead_address_entry("author@qq.com", "wang@163.com")->has_value());
    MessageBox::push_answer(true);
    history->restore_button()->click();
    const auto shown = MessageBox::take_shown();
    // Nothing took the boxes after the refused question, so both questions are in the list and
    // index 1 is the accepted one.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].title, QStringLiteral("提示"));
    EXPECT_TRUE(shown[1].text.contains(QStringLiteral("确定恢复向该邮箱投递吗？")));
    EXPECT_FALSE(dead_address_entry("author@qq.com", "wang@163.com")->has_value());
    // The row is still selected, but its address is no longer marked dead.
    EXPECT_FALSE(history->restore_button()->isEnabled());

    ASSERT_NE(history->mailbox_watch_switch(), nullptr);
    EXPECT_FALSE(history->mailbox_watch_switch()->isChecked());
    history->mailbox_watch_switch()->setChecked(true);
    EXPECT_EQ(mailbox_watch_consent(), std::optional<bool>(true));
    // Switching off stores an explicit "no": the optional holds false, which differs from an empty
    // one, where the author has given no answer.
    history->mailbox_watch_switch()->setChecked(false);
    EXPECT_EQ(mailbox_watch_consent(), std::optional<bool>(false));
}
