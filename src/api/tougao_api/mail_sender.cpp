#include "api/tougao_api/mail_sender.h"

#include <mutex>

namespace {

struct SenderSeam {
    std::mutex mutex;
    MailSender sender;
};

SenderSeam& sender_seam()
{
    // Never destroyed: a worker may be sending while the process ends.
    static auto* seam = new SenderSeam;
    return *seam;
}

}  // namespace

MailSendReport send_submission_mail(const EmailParams& params, const MailSendHooks& hooks)
{
    MailSender sender;
    {
        std::lock_guard lock(sender_seam().mutex);
        sender = sender_seam().sender;
    }
    if (!sender) return send_submission_email(params, hooks);
    // A test's sender answers for the whole exchange at once; its final "."
    // is as good as sent when it answers that the server took the mail, or
    // gave no verdict.
    MailSendReport sent = sender(params);
    const MailFailureClass kind = sent.verdict.kind;
    if (kind != MailFailureClass::None && kind != MailFailureClass::UnknownOutcome) return sent;
    if (hooks.before_final_dot && !hooks.before_final_dot()) {
        return {{false, "未知错误，the end of the message was not sent"}, {MailFailureClass::Temporary, {}, {}}};
    }
    if (kind == MailFailureClass::None && hooks.on_accepted) hooks.on_accepted();
    return sent;
}

void set_mail_sender_for_tests(MailSender sender)
{
    std::lock_guard lock(sender_seam().mutex);
    sender_seam().sender = std::move(sender);
}
