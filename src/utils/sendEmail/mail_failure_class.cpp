#include "utils/sendEmail/mail_failure_class.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "utils/text.h"

namespace {

using Stages = std::uint32_t;

constexpr Stages stage(SmtpStage s) { return Stages{1} << static_cast<unsigned>(s); }

constexpr Stages kAnyStage = ~Stages{0};
constexpr Stages kAuth = stage(SmtpStage::Auth);
constexpr Stages kMailFrom = stage(SmtpStage::MailFrom);
constexpr Stages kRcptTo = stage(SmtpStage::RcptTo);
constexpr Stages kMessage = stage(SmtpStage::Data) | stage(SmtpStage::FinalDot);
// Before the recipient is named, a refusal concerns the mailbox or the
// network, never the editor.
constexpr Stages kBeforeRecipient = stage(SmtpStage::Greeting) | stage(SmtpStage::Ehlo) | kAuth | kMailFrom;
// Up to the recipient: where a server's checks of the client, its greeting
// name and the sender answer (Postfix delays them to RCPT TO by default).
constexpr Stages kUpToRecipient = kBeforeRecipient | kRcptTo;

enum class Codes { Any, Is535, Is451, Is552, Is4xx, Is5xx };

// What the author reads in the box when the run stops for them.
constexpr const char* kAdviceCode =
    "授权码错误或已失效，或邮箱未开启SMTP服务。请登录网页版邮箱（如有安全提示请先处理），在设置中开启IMAP/SMTP服务并生成新"
    "的授权码，把新授权码填入本窗口的授权码输入框，再点击 [开始投稿]。";
constexpr const char* kAdviceTooManyLogins =
    "登录失败次数过多，邮箱服务商暂时拒绝登录。请至少等待一小时，并先确认授权码正确，再点击 [开始投稿]。";
constexpr const char* kAdviceServiceOff =
    "邮箱未开启SMTP服务。请在网页版邮箱的设置中开启IMAP/SMTP服务并生成授权码，再点击 [开始投稿]。";
constexpr const char* kAdviceAccount =
    "邮箱服务商限制了该邮箱发信。请登录网页版邮箱检查账号状态，必要时向邮箱服务商申诉，恢复后再点击 [开始投稿]。";
constexpr const char* kAdviceSender =
    "发件地址与登录的邮箱不一致。请确认填写的邮箱就是生成授权码的那个邮箱，再点击 [开始投稿]。";
constexpr const char* kAdviceContent =
    "投稿信件或作品被邮箱服务商判定为垃圾邮件或不当内容。请在Scrivora官方网站修改邮件主题或信件开头，再点击 [开始投稿]。";
constexpr const char* kAdviceSpam =
    "投稿邮件被邮箱服务商判定为垃圾邮件，通常一小时或更久后恢复。请修改邮件主题和信件开头，稍后再点击 [开始投稿]。";
constexpr const char* kAdviceCertificate =
    "邮件服务器的证书无法验证，当前网络可能拦截了连接（例如需要登录的公共网络或代理）。请换一个网络后再点击 [开始投稿]。";
constexpr const char* kAdviceNoLogin = "邮件服务器不接受登录。请确认邮箱地址和网络正常后再点击 [开始投稿]。";
constexpr const char* kAdviceRefused = "邮件服务器拒绝该邮箱发信。请根据服务器的答复检查邮箱后再点击 [开始投稿]。";
constexpr const char* kAdviceGreetingName =
    "邮件服务器不接受本机发信时报出的名称。请换一个网络，或在系统设置中为电脑设置带域名的完整计算机名，再点击 [开始投稿]。";
constexpr const char* kAdviceClientHost =
    "邮件服务器拒绝了当前网络的地址。请换一个网络（例如关闭代理或VPN）后再点击 [开始投稿]。";
constexpr const char* kAdviceSenderRejected =
    "邮件服务器拒绝了发件地址。请确认填写的邮箱地址正确，且就是生成授权码的那个邮箱，再点击 [开始投稿]。";
constexpr const char* kAdviceTooBig =
    "投稿邮件超过了邮件服务器允许的大小，每位编辑都会收到同样的附件。请换一个较小的作品文件后再点击 [开始投稿]。";

// Why an editor waits ("editor later"), for the activity line.
constexpr const char* kEditorBusy = "该编辑的邮箱暂时无法接收邮件";
constexpr const char* kEditorMailboxFull = "该编辑的邮箱已满";

struct Row {
    Stages stages;
    Codes codes;
    const char* text;  // contained in the reply, ASCII letters in any case; nullptr: any text
    MailFailureClass kind;
    int wait_minutes;
    const char* advice;
};

using C = MailFailureClass;

// First match wins: the texts come before the bare codes. Sources: the
// providers' answers to a paced personal sender, as gathered from their help
// texts and public bounce classifiers (QQ = smtp.qq.com, 163 = smtp.163.com).
constexpr Row kRows[] = {
    // too many failed logins (both): the loop itself would make it worse
    {kAnyStage, Codes::Any, "smtp auth error limit exceed", C::MailboxRefused, 0, kAdviceTooManyLogins},      // 163 554
    {kAnyStage, Codes::Any, "too much fail authentication", C::MailboxRefused, 0, kAdviceTooManyLogins},      // 163 451
    {kAuth, Codes::Is535, "authentication failed, system busy", C::MailboxRefused, 0, kAdviceTooManyLogins},  // QQ
    // the code is wrong or revoked, the password changed, or SMTP is off (both)
    {kAuth, Codes::Is535, nullptr, C::MailboxRefused, 0, kAdviceCode},
    {kAnyStage, Codes::Any, "User has no permission", C::MailboxRefused, 0, kAdviceServiceOff},  // 163 550
    {kAnyStage, Codes::Any, "用户无权登陆", C::MailboxRefused, 0, kAdviceServiceOff},            // 163
    // the account may not send (163)
    {kAnyStage, Codes::Any, "MI:SPB", C::MailboxRefused, 0, kAdviceAccount},
    {kAnyStage, Codes::Any, "WM:BLU", C::MailboxRefused, 0, kAdviceAccount},
    {kBeforeRecipient | kMessage, Codes::Any, "User suspended", C::MailboxRefused, 0, kAdviceAccount},
    {kBeforeRecipient | kMessage, Codes::Any, "User in blacklist", C::MailboxRefused, 0, kAdviceAccount},
    // the sending address is not the login (both)
    {kMailFrom, Codes::Any, "must be same as authorization user", C::MailboxRefused, 0, kAdviceSender},
    {kMailFrom, Codes::Any, "Mail from must equal authorized user", C::MailboxRefused, 0, kAdviceSender},
    {kMailFrom, Codes::Any, "Local user only", C::MailboxRefused, 0, kAdviceSender},
    {kAnyStage, Codes::Any, "DT:SUM", C::MailboxRefused, 0, kAdviceSender},
    // a temporary spam verdict (163 451) before the lasting one (163 554)
    {kAnyStage, Codes::Is451, "DT:SPM", C::SlowDown, 10, nullptr},
    {kAnyStage, Codes::Any, "DT:SPM", C::ContentRefused, 0, kAdviceSpam},
    // content refused (QQ)
    {kAnyStage, Codes::Any, "Mail content denied", C::ContentRefused, 0, kAdviceContent},
    {kAnyStage, Codes::Any, "inappropriate words or content", C::ContentRefused, 0, kAdviceContent},
    {kAnyStage, Codes::Any, "content rejected", C::ContentRefused, 0, kAdviceContent},
    // done for today (163): message count, recipient count, connections
    {kAnyStage, Codes::Any, "MI:STC", C::DoneForToday, 0, nullptr},
    {kAnyStage, Codes::Any, "RP:TRC", C::DoneForToday, 0, nullptr},
    // sending too fast, or the network's address is penalised (163)
    {kAnyStage, Codes::Any, "MI:SFQ", C::SlowDown, 30, nullptr},
    {kAnyStage, Codes::Any, "RP:QRC", C::SlowDown, 30, nullptr},
    {kAnyStage, Codes::Any, "HL:REP", C::SlowDown, 60, nullptr},
    {kAnyStage, Codes::Any, "HL:ICC", C::SlowDown, 60, nullptr},
    {kAnyStage, Codes::Any, "HL:IFC", C::SlowDown, 60, nullptr},
    {kAnyStage, Codes::Any, "HL:MEP", C::SlowDown, 60, nullptr},
    {kAnyStage, Codes::Any, "DT:RBL", C::SlowDown, 60, nullptr},
    // sending too fast (QQ: Sender, Domain, Ip or Connection frequency limited)
    {kAnyStage, Codes::Any, "frequency limited", C::SlowDown, 60, nullptr},
    {kAnyStage, Codes::Any, "Connection denied", C::SlowDown, 60, nullptr},
    // this editor received a lot of mail recently (QQ)
    {kRcptTo, Codes::Is5xx, "Mailbox unavailable or access denied", C::EditorLater, 0, kEditorBusy},
    // refusals of the client, its greeting name or the sender, which Postfix
    // gives at RCPT TO: about this mailbox and machine, not the editor
    {kUpToRecipient, Codes::Is5xx, "Helo command rejected", C::MailboxRefused, 0, kAdviceGreetingName},
    {kUpToRecipient, Codes::Is5xx, "Client host rejected", C::MailboxRefused, 0, kAdviceClientHost},
    {kUpToRecipient, Codes::Is5xx, "Sender address rejected", C::MailboxRefused, 0, kAdviceSenderRejected},
    // too large for the server: every editor gets the same file (RFC 3463
    // 5.3.4; Postfix "message file too big", Exim "Message size exceeds
    // maximum permitted", aiosmtpd "message size exceeds fixed maximum")
    {kMailFrom | kRcptTo | kMessage, Codes::Is5xx, "5.3.4", C::ContentRefused, 0, kAdviceTooBig},
    // the editor's mailbox is full (RFC 3463 5.2.2), which may clear
    {kRcptTo | kMessage, Codes::Is5xx, "5.2.2", C::EditorLater, 0, kEditorMailboxFull},
    {kRcptTo | kMessage, Codes::Is552, "full", C::EditorLater, 0, kEditorMailboxFull},
    {kRcptTo | kMessage, Codes::Is552, "quota", C::EditorLater, 0, kEditorMailboxFull},
    {kMailFrom | kRcptTo | kMessage, Codes::Is5xx, "too big", C::ContentRefused, 0, kAdviceTooBig},
    {kMailFrom | kRcptTo | kMessage, Codes::Is5xx, "exceeds maximum", C::ContentRefused, 0, kAdviceTooBig},
    {kMailFrom | kRcptTo | kMessage, Codes::Is5xx, "size", C::ContentRefused, 0, kAdviceTooBig},
    // a 552 for the message that names no full mailbox ("Too much mail
    // data"): its storage allocation exceeded, the same for every editor
    {kMessage, Codes::Is552, nullptr, C::ContentRefused, 0, kAdviceTooBig},
    // by code alone
    {kAnyStage, Codes::Is4xx, nullptr, C::Temporary, 0, nullptr},
    {kRcptTo, Codes::Is5xx, nullptr, C::Editor, 0, nullptr},
    {kAuth, Codes::Is5xx, nullptr, C::MailboxRefused, 0, kAdviceCode},
    {kBeforeRecipient, Codes::Is5xx, nullptr, C::MailboxRefused, 0, kAdviceRefused},
    // after the recipient, as before: a refused message drops its editor
    {kMessage, Codes::Is5xx, nullptr, C::Editor, 0, nullptr},
};

bool codes_match(Codes codes, int code)
{
    switch (codes) {
    case Codes::Any: return true;
    case Codes::Is535: return code == 535;
    case Codes::Is451: return code == 451;
    case Codes::Is552: return code == 552;
    case Codes::Is4xx: return code >= 400 && code <= 499;
    case Codes::Is5xx: return code >= 500 && code <= 599;
    }
    return false;
}

MailFailureVerdict verdict_of(const Row& row)
{
    return {row.kind, std::chrono::minutes(row.wait_minutes), row.advice ? row.advice : ""};
}

}  // namespace

MailFailureVerdict classify_smtp_failure(const SmtpFailure& failure)
{
    if (failure.certificate_refused) return {C::MailboxRefused, {}, kAdviceCertificate};
    // Once the final "." has left, only an explicit 4yz or 5yz says the
    // server does not have the mail. Anything else (a 3yz, a line without a
    // code, a time-out, a closed connection) leaves it possibly delivered.
    // (A 2yz is acceptance and never comes here.)
    const bool explicit_reply = failure.reply_code >= 200;
    const bool refusal = failure.reply_code >= 400 && failure.reply_code <= 599;
    if (failure.stage == SmtpStage::FinalDot && !refusal) return {C::UnknownOutcome, {}, {}};
    if (failure.no_login_offered) return {C::MailboxRefused, {}, kAdviceNoLogin};
    // Nothing the server said decided it: name look-up, connecting, a reset,
    // a time-out, a reply out of place. Nothing was accepted.
    if (!explicit_reply) return {C::Temporary, {}, {}};

    const Stages at = stage(failure.stage);
    for (const Row& row : kRows) {
        if ((row.stages & at) == 0 || !codes_match(row.codes, failure.reply_code)) continue;
        if (row.text != nullptr && !contains_ignoring_ascii_case(failure.reply_text, row.text)) continue;
        return verdict_of(row);
    }
    // A 2xx or 3xx in place of the reply the step needed.
    return {C::Temporary, {}, {}};
}

bool needs_the_author(MailFailureClass kind)
{
    return kind == MailFailureClass::MailboxRefused || kind == MailFailureClass::ContentRefused;
}

const char* describe_failure_class(MailFailureClass kind)
{
    switch (kind) {
    case C::None: return "已接收";
    case C::Editor: return "编辑无法投递";
    case C::EditorLater: return "编辑暂不接收";
    case C::Temporary: return "暂时失败";
    case C::SlowDown: return "发送过快";
    case C::DoneForToday: return "今日已达上限";
    case C::MailboxRefused: return "邮箱被拒绝";
    case C::ContentRefused: return "内容被拒绝";
    case C::WorkFileUnread: return "作品文件无法读取";
    case C::UnknownOutcome: return "结果未知";
    }
    return "";
}
