// Text from the service and from mail servers is shown as the characters it
// holds: a link in it is never a working link in the program's own boxes
// and labels.
#include <gtest/gtest.h>

#include <QLabel>

#include "api/tougao_api/service/request_bodies.h"
#include "file_selection_fixture.h"
#include "start_action_fixture.h"
#include "support/scripted_smtp_server.h"

namespace {

const std::string kMarkup = R"(授权已过期，请<a href="https://x.invalid/">点此</a>)";

// A mail server that refuses every login with a reply holding a link.
ScriptedSmtpOptions refusing_with_markup()
{
    ScriptedSmtpOptions script;
    script.replies["AUTH"] = ScriptedReply::send("535 " + kMarkup + "\r\n");
    return script;
}

class PlainTextBoxes : public StartActionTest {};

}  // namespace

TEST_F(PlainTextBoxes, EveryBoxThatShowsOutsideTextShowsItPlain)
{
    const QString markup = QString::fromStdString(kMarkup);
    // The restore's fetch, refused with the service's msg.
    service_.set_json_reply(kPlanListPath, {{"code", 401}, {"msg", kMarkup}, {"data", nullptr}});
    window_ = open_window();
    auto shown = MessageBox::take_shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, markup);
    EXPECT_EQ(shown[0].text_format, Qt::PlainText);

    // The start action's mailbox login, refused by the mail server.
    serve_plans(Json::array({plan_record(57, "长夜", 0)}));
    window_->on_submit_button_click(false);
    MessageBox::take_shown();
    {
        ScriptedSmtpServer server(refusing_with_markup());
        ScopedSmtpRoute route(server.route());
        click_start(0);
    }
    shown = MessageBox::take_shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, QStringLiteral("邮件服务器 SMTP 认证失败，535 ") + markup);
    EXPECT_EQ(shown[0].text_format, Qt::PlainText);

    // The pause, refused by the service.
    service_.set_json_reply(kPlanStatusPath, {{"code", 500}, {"msg", kMarkup}});
    (void)window_->click_stop_tougao("57");
    shown = MessageBox::take_shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, QStringLiteral("暂停投稿失败: ") + markup);
    EXPECT_EQ(shown[0].text_format, Qt::PlainText);

    // The program's own boxes are built the same way.
    MessageBox::warning(window_.get(), QStringLiteral("提示"), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(MessageBox::take_shown().at(0).text_format, Qt::PlainText);
}

namespace {

class PlainTextDialog : public FileSelectionTest {};

}  // namespace

TEST_F(PlainTextDialog, TheDialogsLabelsShowTitlePathsAndRepliesPlain)
{
    store_->secret = smtp_test::kAuthCode;
    write_data_file("from.json", Json{{"cid", "1234567890"}, {"email", smtp_test::kSender}, {"email_key", ""}}.dump());
    Json record = plan();
    record["works_name"] = kMarkup;
    open(record);
    const std::string work = files_.make("<b>作品<br>.docx", "PK");
    pick(work);
    {
        ScriptedSmtpServer server(refusing_with_markup());
        ScopedSmtpRoute route(server.route());
        click(dialog_->test_tougao_button());
    }

    EXPECT_EQ(dialog_->heading_label()->text(),
              QStringLiteral("请选择《%1》的作品文件").arg(QString::fromStdString(kMarkup)));
    EXPECT_EQ(hint(), QStringLiteral("测试投稿失败：邮件服务器 SMTP 认证失败，535 ") + QString::fromStdString(kMarkup));
    EXPECT_EQ(dialog_->xz_file_path()->text(), QString::fromStdString(work));
    for (QLabel* label : dialog_->findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->accessibleName().toStdString();
    }
}
