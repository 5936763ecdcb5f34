#include "api/tougao_api/mail_sender.h"

#include <mutex>

#include "utils/sendEmail/send_email.h"

namespace {

struct SenderSeam {
    std::mutex mutex;
    MailSender sender;
};

SenderSeam& sender_seam()
{
    // Never destroyed: a worker may be sending while the process ends.
    static SenderSeam* seam = new SenderSeam;
    return *seam;
}

}  // namespace

Outcome send_submission_mail(const EmailParams& params, const std::function<void()>& on_accepted)
{
    MailSender sender;
    {
        std::lock_guard lock(sender_seam().mutex);
        sender = sender_seam().sender;
    }
    if (!sender) return send_email(params, on_accepted);
    Outcome sent = sender(params);
    if (sent.ok && on_accepted) on_accepted();
    return sent;
}

void set_mail_sender_for_tests(MailSender sender)
{
    std::lock_guard lock(sender_seam().mutex);
    sender_seam().sender = std::move(sender);
}
