#include "utils/sendEmail/send_outcome.h"

#include "extension/log_text.h"

// The failure's text goes into the message as it came (the caller shows it
// as plain text) and into the log line escaped, one line whatever the
// server's reply held.
FailureReport report_send_failure(const SmtpFailure& failure, bool message_accepted)
{
    const std::string& e = failure.text;
    const std::string logged = log_text(e);
    if (message_accepted) {
        return {"SMTP 错误，错误信息：" + logged, {true, "成功"}};
    }
    switch (failure.kind) {
    case SmtpFailureKind::RecipientRefused: return {"收件人被拒绝，错误信息：" + logged, {false, "收件人拒绝"}};
    case SmtpFailureKind::AuthenticationRefused:
        return {"SMTP 认证失败，错误信息：" + logged, {false, "邮件服务器 SMTP 认证失败，" + e}};
    case SmtpFailureKind::Smtp: return {"SMTP 错误，错误信息：" + logged, {false, "邮件服务器 SMTP 错误，" + e}};
    case SmtpFailureKind::Other: break;
    }
    // Kept back on this side, with a cause the log can name.
    if (failure.held_back) return {"投稿邮件没有发出：" + logged, {false, "未知错误，" + e}};
    return {"发送邮件失败，未知错误：" + logged, {false, "未知错误，" + e}};
}

FailureReport report_check_failure(const SmtpFailure& failure)
{
    const std::string& e = failure.text;
    const std::string logged = log_text(e);
    switch (failure.kind) {
    case SmtpFailureKind::AuthenticationRefused:
        return {"SMTP 认证失败，错误信息：" + logged, {false, "邮件服务器 SMTP 认证失败，" + e}};
    case SmtpFailureKind::RecipientRefused:  // no recipient in a login check; kept with the SMTP errors
    case SmtpFailureKind::Smtp: return {"SMTP 错误，错误信息：" + logged, {false, "邮件服务器 SMTP 错误，" + e}};
    case SmtpFailureKind::Other: break;
    }
    return {"连接邮件服务器失败，未知错误：" + logged, {false, "未知错误，" + e}};
}
