#include "api/tougao_api/records/unknown_outcome_resolution.h"

#include <mutex>
#include <optional>
#include <vector>

#include "api/tougao_api/records/send_record_outbox.h"
#include "api/tougao_api/records/sent_ledger.h"
#include "api/tougao_api/records/sent_mail_guard.h"
#include "extension/log_text.h"
#include "extension/logger.h"
#include "utils/json_text.h"

namespace {

// One answer at a time: two clicks in quick succession must not both find
// the entry uncertain and queue its record twice.
std::mutex& answer_mutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

// An entry still "in flight" while a verdict is awaited may be the very mail
// whose "." just left; one left so by an ended program never gets a verdict.
bool of_unknown_outcome(const SentMail& mail)
{
    if (mail.state == SentMailState::Uncertain) return true;
    return mail.state == SentMailState::InFlight && !verdict_awaited();
}

Result<SentMail> entry_of(const Json& planid, const std::string& key)
{
    const Result<std::vector<DatedSentMail>> mails = sent_mails_of_plan(planid);
    if (!mails) return fail("投稿记录无法读取：" + mails.error());
    for (const DatedSentMail& dated : *mails) {
        if (dated.mail.key == key) return dated.mail;
    }
    return fail("投稿记录中已没有这封邮件");
}

std::string where(const SentMail& mail)
{
    return "平台：" + mail.pingtai + "，编辑：" + mail.bianji + "，邮箱：" + mail.bianji_email;
}

}  // namespace

bool unknown_outcome_answerable(const Json& planid, const std::string& key)
{
    const Result<SentMail> mail = entry_of(planid, key);
    return mail && of_unknown_outcome(*mail);
}

Status resolve_unknown_outcome(const Json& planid, const std::string& key, UnknownOutcomeAnswer answer)
{
    std::lock_guard lock(answer_mutex());
    const Result<SentMail> found = entry_of(planid, key);
    if (!found) return fail(found.error());
    const SentMail& mail = *found;
    if (!of_unknown_outcome(mail)) return fail("这封邮件的投递结果已经确定，无需再确认");

    if (answer == UnknownOutcomeAnswer::NotSent) {
        const Status saved = set_sent_mail_state(key, SentMailState::NotSent);
        if (!saved) {
            logger.error("保存确认未发出的投递记录失败: " + log_text(saved.error()));
            return fail("投稿记录无法保存：" + saved.error());
        }
        logger.info("作者确认邮件没有发出，下次投稿将重新投递：" + log_text(where(mail)));
        return {};
    }

    if (!mail.record.is_object()) return fail("这封邮件的记录缺少发送记录，无法上报");
    // The ledger first, as for a mail the server accepted: once it says
    // "sent", a look-up of the channel queues the record again should the
    // outbox not take it now.
    const Status sent = set_sent_mail_state(key, SentMailState::Sent);
    if (!sent) {
        logger.error("保存已投递记录失败: " + log_text(sent.error()));
        return fail("投稿记录无法保存：" + sent.error());
    }
    PendingRecord pending{{}, mail.works_name, mail.record};
    const Result<bool> queued = add_pending_record_unless_pending(pending);
    if (!queued) {
        logger.error("保存待上报发送记录失败: " + log_text(queued.error()));
        return fail("这封邮件已记为已投递，但上报记录无法保存：" + queued.error());
    }
    logger.info("作者确认邮件已发出：" + log_text(where(mail)) + "，发送记录：" + log_text(json_compact(mail.record)));
    return {};
}
