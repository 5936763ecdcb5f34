#include "utils/sendEmail/send_email.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "config/settings.h"
#include "extension/log_text.h"
#include "extension/logger.h"
#include "utils/fileUtils/utf8_path.h"
#include "utils/sendEmail/mail_address.h"
#include "utils/sendEmail/message_identity.h"
#include "utils/sendEmail/mime_message.h"
#include "utils/sendEmail/send_outcome.h"
#include "utils/sendEmail/smtp_client.h"
#include "utils/sendEmail/smtp_route.h"
#include "utils/sendEmail/work_file.h"

namespace {

// The row of `rows[0..count)` whose domain equals the sender's mail domain,
// letter case included.
std::optional<SmtpServerRow> row_for_sender(const std::string& address, size_t count)
{
    const std::string domain = mail_domain(address);
    const auto& rows = smtp_servers();
    for (size_t i = 0; i < rows.size() && i < count; ++i) {
        if (rows[i].domain == domain) return rows[i];
    }
    return std::nullopt;
}

// The large buffers of a mail: the work file's bytes and the message (about
// 1 MiB and 1.4 MB with the largest work file), and the last work file with
// its base64 lines, which the next mail of a run takes as they are; the
// file is not even read again while its version stays the same. Each
// thread that mails keeps its own and uses them again for its next mail:
// fresh memory of that size costs a page fault for every 4 KiB at every
// mail, a good part of what a send costs.
struct MailBuffers {
    KeptWorkFile work_file;
    std::string message;
    EncodedWorkFile encoded;
    // True from a message composed with the bytes in `work_file` until
    // anything may have written to them: then `encoded` was made of, or
    // found equal to, exactly those bytes.
    bool encoded_from_work_file = false;
};

MailBuffers& mail_buffers()
{
    thread_local MailBuffers buffers;
    return buffers;
}

Outcome failed_send(const SmtpFailure& failure, bool message_accepted)
{
    const FailureReport report = report_send_failure(failure, message_accepted);
    logger.error(report.error_line);
    return report.outcome;
}

MailSendReport refused_before_sending(Outcome outcome, MailFailureClass kind, std::string advice = {})
{
    std::string reason = outcome.message;
    return {std::move(outcome), {kind, {}, std::move(advice)}, {}, std::move(reason)};
}

// The server's own words are labelled as its reply; this side's are not.
std::string reason_for_the_author(const SmtpFailure& failure)
{
    if (failure.kind == SmtpFailureKind::AuthenticationRefused) return "邮件服务器拒绝登录（" + failure.text + "）";
    if (failure.reply_code != 0) return "邮件服务器答复：" + failure.text;
    return failure.text;
}

MailSendReport failed_exchange(const SmtpFailure& failure, const std::string& message_id)
{
    return {failed_send(failure, false), classify_smtp_failure(failure), message_id, reason_for_the_author(failure)};
}

constexpr const char* kAdviceEmptyLetter =
    "每位编辑都会收到同样的信件。请在Scrivora官方网站补全投稿计划的邮件主题和信件内容后再点击 [开始投稿]。";
constexpr const char* kAdviceSenderMailbox = "请检查填写的邮箱地址和授权码后再点击 [开始投稿]。";
constexpr const char* kAdviceWorkTooLarge =
    "每位编辑都会收到同样的附件。请换一个不大于1M的作品文件后再点击 [开始投稿]。";
constexpr const char* kAdviceForeignDomain = "请在邮箱输入框中填写QQ或163邮箱后再点击 [开始投稿]。";

Outcome failed_check(const SmtpFailure& failure)
{
    const FailureReport report = report_check_failure(failure);
    logger.error(report.error_line);
    return report.outcome;
}

// How long the verdict on the final "." is waited for: as long as the
// server may take in a run (the route's verdict time-out), or as long as any
// other reply, for a mail sent while the author waits in front of the window.
enum class VerdictWait { OfAReply, OfARun };

MailSendReport send_email_unguarded(const EmailParams& p, const MailSendHooks& hooks, VerdictWait verdict_wait,
                                    const std::string& message_id)
{
    using C = MailFailureClass;
    if (p.u_email.empty())
        return refused_before_sending({false, "发件邮箱不能为空"}, C::MailboxRefused, kAdviceSenderMailbox);
    if (p.u_email_key.empty()) {
        return refused_before_sending({false, "邮箱授权码不能为空"}, C::MailboxRefused, kAdviceSenderMailbox);
    }
    if (p.r_email.empty()) return refused_before_sending({false, "收件邮箱不能为空"}, C::Editor);
    if (p.subject.empty())
        return refused_before_sending({false, "邮件主题不能为空"}, C::ContentRefused, kAdviceEmptyLetter);
    if (p.html_content.empty()) {
        return refused_before_sending({false, "邮件内容不能为空"}, C::ContentRefused, kAdviceEmptyLetter);
    }

    const auto row = row_for_sender(p.u_email, smtp_servers().size());
    if (!row) return refused_before_sending({false, "请使用QQ或163邮箱投稿"}, C::MailboxRefused, kAdviceForeignDomain);

    logger.debug("send_html_email：创建multipart/mixed邮件，设置发件人、收件人和主题");
    // Both addresses go into headers and SMTP commands; display names and the
    // subject are always encoded words, so only the addresses need checking.
    // The sender's is the author's to mend, the recipient's the editor's.
    for (const std::string* address : {&p.u_email, &p.r_email}) {
        if (const Status usable = check_header_address(*address); !usable) {
            const bool senders = address == &p.u_email;
            return refused_before_sending(failed_send(local_failure(usable.error()), false),
                                          senders ? C::MailboxRefused : C::Editor, senders ? kAdviceSenderMailbox : "");
        }
    }
    MailContent content{p.u_name,
                        p.u_email,
                        p.r_name,
                        p.r_email,
                        p.subject,
                        p.html_content,
                        std::nullopt,
                        mail_date(std::chrono::system_clock::now()),
                        message_id.empty() ? new_message_id(p.u_email) : message_id};

    logger.debug("send_html_email：添加html内容");

    MailBuffers& buffers = mail_buffers();
    std::optional<WorkFileVersion> work_file_version;
    if (!p.attachment.empty()) {
        logger.debug("附件路径: " + log_text(p.attachment));
        KeptWorkFileRead kept = read_work_file(p.attachment, buffers.work_file);
        // A read that was not answered from the kept bytes may have written
        // over them.
        if (!kept.reused) buffers.encoded_from_work_file = false;
        WorkFileRead& work = kept.read;
        switch (work.kind) {
        case WorkFileReadKind::Missing:
            logger.error("未读取到附件: " + log_text(p.attachment));
            return refused_before_sending({false, "未找到作品文件"}, C::WorkFileUnread);
        case WorkFileReadKind::TooLarge:
            logger.error("附件过大，无法发送: " + log_text(p.attachment));
            return refused_before_sending({false, "作品文件大于1M，无法发送"}, C::ContentRefused, kAdviceWorkTooLarge);
        case WorkFileReadKind::Failed:
            return refused_before_sending(failed_send(local_failure(work.error), false), C::WorkFileUnread);
        case WorkFileReadKind::Read: break;
        }
        const auto path = path_from_utf8(p.attachment);
        // The bytes are lent to the message; until they are back, they
        // stand for no version of the file.
        work_file_version = std::exchange(buffers.work_file.version, std::nullopt);
        content.attachment = MailAttachment{utf8_from_path(path.filename()), std::move(buffers.work_file.bytes)};
    }
    // The whole message is built before connecting, so nothing is sent for a
    // mail that cannot be composed.
    const bool unchanged_since_encoded = content.attachment && buffers.encoded_from_work_file;
    buffers.encoded_from_work_file = false;
    compose_mime_message_into(buffers.message, content, buffers.encoded, unchanged_since_encoded);
    const std::string& message = buffers.message;
    if (content.attachment) {
        buffers.work_file.bytes = std::move(content.attachment->bytes);
        buffers.work_file.version = work_file_version;
        buffers.encoded_from_work_file = true;
    }

    logger.debug("send_html_email：开始发送");
    SmtpRoute route = smtp_route_for(*row);
    if (verdict_wait == VerdictWait::OfAReply) route.verdict_timeout = std::min(route.verdict_timeout, route.timeout);
    SmtpClient client(route, smtp_deadlines().send_email);
    std::optional<SmtpFailure> failure = client.open();
    if (!failure) failure = client.login(p.u_email, p.u_email_key);
    if (!failure) {
        logger.debug("send_html_email：连接SMTP服务器鉴权成功");
        failure = client.send_mail(p.u_email, p.r_email, message, hooks.before_final_dot);
    }
    if (failure) {
        client.close_after_failure();
        return failed_exchange(*failure, content.message_id);
    }
    // The server has taken the mail; what QUIT brings can no longer unsend it.
    if (hooks.on_accepted) hooks.on_accepted();
    if (auto quit_failure = client.quit()) return {failed_send(*quit_failure, true), {}, content.message_id};

    logger.info("send_html_email：邮件发送成功");
    return {{true, "成功"}, {}, content.message_id};
}

Outcome check_smtp_connection_unguarded(const std::string& u_email, const std::string& u_email_key)
{
    if (u_email.empty() || u_email_key.empty()) return {false, "缺少参数"};
    // Only the two consumer mailboxes may log in here, not the operator's domain.
    const auto row = row_for_sender(u_email, 2);
    if (!row) return {false, "请使用QQ或163邮箱投稿"};
    if (current_app_env() == "sit") {
        logger.info("测试环境，不验证邮件服务器");
        return {true, "测试环境，不验证邮件服务器"};
    }
    if (const Status usable = check_command_address(u_email); !usable) {
        return failed_check(local_failure(usable.error()));
    }

    SmtpClient client(smtp_route_for(*row), smtp_deadlines().check_smtp_connection);
    std::optional<SmtpFailure> failure = client.open();
    if (!failure) failure = client.login(u_email, u_email_key);
    if (failure) {
        client.close_after_failure();
        return failed_check(*failure);
    }
    if (auto quit_failure = client.quit()) return failed_check(*quit_failure);
    return {true, "连接成功"};
}

}  // namespace

namespace {

// send_email_unguarded, never throwing.
MailSendReport send_guarded(const EmailParams& params, const MailSendHooks& hooks, VerdictWait verdict_wait,
                            const std::string& message_id = {})
{
    // Whether the final "." may have left: from then on the server may have
    // the mail whatever goes wrong on this side.
    bool final_dot_may_have_left = false;
    MailSendHooks watched = hooks;
    watched.before_final_dot = [&] {
        const bool go = !hooks.before_final_dot || hooks.before_final_dot();
        final_dot_may_have_left = go;
        return go;
    };
    // A failure that escapes before the "." left nothing at the server; one
    // after it leaves the mail of unknown outcome, never to be sent again.
    const auto unexpected = [&](const std::string& what) {
        const MailFailureClass kind =
            final_dot_may_have_left ? MailFailureClass::UnknownOutcome : MailFailureClass::Temporary;
        return MailSendReport{failed_send(local_failure(what), false), {kind, {}, {}}, {}};
    };
    try {
        return send_email_unguarded(params, watched, verdict_wait, message_id);
    } catch (const std::exception& e) {
        return unexpected(e.what());
    } catch (...) {
        return unexpected("程序内部错误");
    }
}

}  // namespace

Outcome send_email(const EmailParams& params) { return send_email(params, {}); }

Outcome send_email(const EmailParams& params, const std::function<void()>& on_accepted)
{
    return send_guarded(params, {{}, on_accepted}, VerdictWait::OfAReply).outcome;
}

MailSendReport send_submission_email(const EmailParams& params, const MailSendHooks& hooks,
                                     const std::string& message_id)
{
    return send_guarded(params, hooks, VerdictWait::OfARun, message_id);
}

Outcome check_smtp_connection(const std::string& u_email, const std::string& u_email_key)
{
    try {
        return check_smtp_connection_unguarded(u_email, u_email_key);
    } catch (const std::exception& e) {
        return failed_check(local_failure(e.what()));
    } catch (...) {
        return failed_check(local_failure("程序内部错误"));
    }
}
