/*
 * Checks how an SMTP failure becomes one ERROR line and one answer for the user, with no server
 * involved. Each row gives a kind and a text, and both results must match exactly. For a send it
 * also counts whether the message had already been accepted: then the answer is success whatever
 * fails afterwards. A mere check of the mail account has no such turning point, so its failures
 * stay failures.
 */
#include <gtest/gtest.h>

#include "utils/sendEmail/send_outcome.h"

namespace {

// Sets only the kind and the text; the other members, if any, keep their defaults.
SmtpFailure failure_of(SmtpFailureKind kind, const std::string& text)
{
    SmtpFailure failure;
    failure.kind = kind;
    failure.text = text;
    return failure;
}
using K = SmtpFailureKind;

struct Row {
    K kind;
    std::string text;
    // Read by the send test alone; the check test fills it with false because report_check_failure
    // takes no such flag.
    bool accepted;
    std::string error_line;
    Outcome outcome;
};
}  // namespace

TEST(SendFailureReport, RowsByKindAndSuccessOnceTheMessageWasAccepted)
{
    const std::vector<Row> rows{
        {K::RecipientRefused,
         "e@163.com: 550 no such user",
         false,
         "收件人被拒绝，错误信息：e@163.com: 550 no such user",
         {false, "收件人拒绝"}},
        {K::AuthenticationRefused,
         "535 Error: authentication failed",
         false,
         "SMTP 认证失败，错误信息：535 Error: authentication failed",
         {false, "邮件服务器 SMTP 认证失败，535 Error: authentication failed"}},
        {K::Smtp,
         "554 5.3.2 no service",
         false,
         "SMTP 错误，错误信息：554 5.3.2 no service",
         {false, "邮件服务器 SMTP 错误，554 5.3.2 no service"}},
        // "-1" in the text decides nothing before the message was accepted.
        {K::Smtp,
         "-1 garbled reply",
         false,
         "SMTP 错误，错误信息：-1 garbled reply",
         {false, "邮件服务器 SMTP 错误，-1 garbled reply"}},
        {K::Smtp,
         "553 sender user-1@qq.com refused",
         false,
         "SMTP 错误，错误信息：553 sender user-1@qq.com refused",
         {false, "邮件服务器 SMTP 错误，553 sender user-1@qq.com refused"}},
        {K::Other,
         "cannot connect to smtp.qq.com:465: Connection refused",
         false,
         "发送邮件失败，未知错误：cannot connect to smtp.qq.com:465: Connection refused",
         {false, "未知错误，cannot connect to smtp.qq.com:465: Connection refused"}},
        // After acceptance: only the ERROR line remains of the failure.
        {K::Smtp, "421 closing", true, "SMTP 错误，错误信息：421 closing", {true, "成功"}},
        {K::Smtp, "-1 bye", true, "SMTP 错误，错误信息：-1 bye", {true, "成功"}},
        {K::Smtp,
         "the server closed the connection",
         true,
         "SMTP 错误，错误信息：the server closed the connection",
         {true, "成功"}},
    };
    // The text "421 closing" after acceptance shows the rule: the ERROR line is still written, but
    // the answer is success, which keeps a delivered mail from being reported as failed.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const FailureReport report = report_send_failure(failure_of(row.kind, row.text), row.accepted);
        EXPECT_EQ(report.error_line, row.error_line);
        EXPECT_EQ(report.outcome, row.outcome);
    }
}

TEST(CheckFailureReport, EverySmtpErrorIsAFailureWhateverItsText)
{
    // "-1 bye" and "421 closing" appear as successes in the send test and as failures here. An
    // error of the last kind also gets another ERROR line, which speaks of connecting instead of
    // sending.
    const std::vector<Row> rows{
        {K::AuthenticationRefused,
         "535 denied",
         false,
         "SMTP 认证失败，错误信息：535 denied",
         {false, "邮件服务器 SMTP 认证失败，535 denied"}},
        {K::Smtp, "-1 bye", false, "SMTP 错误，错误信息：-1 bye", {false, "邮件服务器 SMTP 错误，-1 bye"}},
        {K::Smtp,
         "421 closing",
         false,
         "SMTP 错误，错误信息：421 closing",
         {false, "邮件服务器 SMTP 错误，421 closing"}},
        {K::Other,
         "TLS certificate does not verify",
         false,
         "连接邮件服务器失败，未知错误：TLS certificate does not verify",
         {false, "未知错误，TLS certificate does not verify"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const FailureReport report = report_check_failure(failure_of(row.kind, row.text));
        EXPECT_EQ(report.error_line, row.error_line);
        EXPECT_EQ(report.outcome, row.outcome);
    }
}
