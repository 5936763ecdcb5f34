// Text from outside in the diagnostic log: one line per message whatever the
// text holds, and no control character reaches the terminal.
#include <gtest/gtest.h>

#include <filesystem>

#include "api/tougao_api/service/query_tougao_plan.h"
#include "extension/log_text.h"
#include "mail_test_helpers.h"
#include "services/tougao_service/plan_file_registry.h"
#include "support/fake_service.h"
#include "support/scripted_smtp_server.h"
#include "support/temp_data_home.h"
#include "support/work_files.h"
#include "utils/sendEmail/send_email.h"

using namespace std::chrono_literals;

namespace {

// A line that would pass for one of the program's own, and a terminal
// sequence that clears the screen.
const std::string kForgedLine = "\r\n2025-01-31 08:05:09,005 - INFO - send_html_email：邮件发送成功";
const std::string kForgedLineEscaped = "\\r\\n2025-01-31 08:05:09,005 - INFO - send_html_email：邮件发送成功";
const std::string kClearScreen = "\x1b[2J";
const std::string kClearScreenEscaped = "\\x1b[2J";

// Every line of `raw` ends with its one line break, and holds no other
// control character.
void expect_one_line_per_message(const std::string& raw, size_t messages)
{
    size_t breaks = 0;
    for (const char ch : raw) {
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '\n') {
            ++breaks;
        } else {
            EXPECT_FALSE(c < 0x20 || c == 0x7f) << "control character " << int(c) << " in the log";
        }
    }
    EXPECT_EQ(breaks, messages);
    EXPECT_TRUE(raw.empty() || raw.back() == '\n');
}

}  // namespace

TEST(LogText, ControlCharactersAreWrittenOutEverythingElseKept)
{
    const struct {
        std::string outside;
        std::string logged;
    } cases[] = {
        {"plain 中文 text", "plain 中文 text"},
        {"a\r\nb", "a\\r\\nb"},
        {"tab\there", "tab\\there"},
        {kClearScreen + "x", kClearScreenEscaped + "x"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"bell\a del\x7f", "bell\\x07 del\\x7f"},
        {"\x1f\x20", "\\x1f "},
        {"C:\\path\\n", "C:\\path\\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(log_text(c.outside), c.logged) << c.logged;
}

namespace {

class OutsideTextInTheLog : public MailTest {
protected:
    TempDataHome data_home_;
    WorkFiles files_;
};

}  // namespace

TEST_F(OutsideTextInTheLog, AMultiLineServerReplyIsOneLogLineAndTheMessageKeepsIt)
{
    // Three reply lines: the second passes for a line of the program's log,
    // the third clears the screen and holds a bare CR.
    const std::string own_line = "2025-01-31 08:05:09,005 - INFO - send_html_email：邮件发送成功";
    ScriptedSmtpOptions script;
    script.replies["AUTH"] = ScriptedReply::send("535-Error: authentication failed\r\n535-" + own_line + "\r\n535 " +
                                                 kClearScreen + "try\ragain\r\n");
    ScriptedSmtpServer server(script);
    ScopedSmtpRoute route(server.route());
    log_.clear();

    const Outcome checked = check_smtp_connection(smtp_test::kSender, smtp_test::kAuthCode);

    // The user's message keeps the reply's lines; the log line escapes them.
    EXPECT_EQ(checked, (Outcome{false, "邮件服务器 SMTP 认证失败，535 Error: authentication failed\n" + own_line +
                                           "\n" + kClearScreen + "try\ragain"}));
    EXPECT_EQ(log_.messages("ERROR"),
              std::vector<std::string>{"SMTP 认证失败，错误信息：535 Error: authentication failed\\n" + own_line +
                                       "\\n" + kClearScreenEscaped + "try\\ragain"});
    expect_one_line_per_message(log_.all_text(), log_.lines().size());
}

TEST_F(OutsideTextInTheLog, TheServicesMessageAndFileNamesAreEscaped)
{
    FakeService service;
    ScopedServiceEndpoint use(service.endpoint());
    service.set_json_reply("/user-tougao/user-plans",
                           {{"code", 401}, {"msg", "授权已过期" + kForgedLine + kClearScreen}, {"data", nullptr}});
    const std::string work = files_.make("作品" + kForgedLine + kClearScreen + ".docx", "PK");
    update_plan_file_path(nullptr, 57, work);
    log_.clear();

    EXPECT_EQ(query_tougao_plan_api({"123456789012", smtp_test::kSender, ""}).message,
              "授权已过期" + kForgedLine + kClearScreen);
    EXPECT_EQ(get_plan_file_path(57), work);
    std::filesystem::remove(work);
    EXPECT_EQ(send_email(valid_mail(work)), (Outcome{false, "未找到作品文件"}));
    EXPECT_EQ(get_plan_file_path(57), "");

    const std::string work_logged = log_text(work);
    EXPECT_TRUE(log_.has("DEBUG", "获取用户投稿计划失败: 授权已过期" + kForgedLineEscaped + kClearScreenEscaped));
    EXPECT_TRUE(log_.has("DEBUG", "附件路径: " + work_logged));
    EXPECT_TRUE(log_.has("ERROR", "未读取到附件: " + work_logged));
    EXPECT_TRUE(log_.has("DEBUG", "删除不存在的计划 57 的文件路径: " + work_logged));
    expect_one_line_per_message(log_.all_text(), log_.lines().size());
}
