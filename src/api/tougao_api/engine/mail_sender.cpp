#include "api/tougao_api/engine/mail_sender.h"

#include "config/environment.h"

MailSendReport send_submission_mail(const EmailParams& params, const MailSendHooks& hooks,
                                    const std::string& message_id)
{
    const MailSender sender = environment()->mail_sender;
    if (!sender) return send_submission_email(params, hooks, message_id);
    // A test's sender answers for the whole exchange at once; its final "."
    // is as good as sent when it answers that the server took the mail, or
    // gave no verdict.
    MailSendReport sent = sender(params);
    if (sent.message_id.empty()) sent.message_id = message_id;
    const MailFailureClass kind = sent.verdict.kind;
    if (kind != MailFailureClass::None && kind != MailFailureClass::UnknownOutcome) return sent;
    if (hooks.before_final_dot && !hooks.before_final_dot()) {
        return {{false, "未知错误，the end of the message was not sent"}, {MailFailureClass::Temporary, {}, {}}, {}};
    }
    if (kind == MailFailureClass::None && hooks.on_accepted) hooks.on_accepted();
    return sent;
}
