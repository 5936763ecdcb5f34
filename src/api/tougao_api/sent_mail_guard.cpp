#include "api/tougao_api/sent_mail_guard.h"

#include <mutex>
#include <set>
#include <stdexcept>

#include "api/tougao_api/turn_checkpoints.h"
#include "extension/log_text.h"
#include "extension/logger.h"
#include "utils/json_text.h"

namespace {

struct Claims {
    std::mutex mutex;
    std::set<std::string> held;
};

Claims& claims()
{
    // Never destroyed: an ending worker may release its claim while the process ends.
    static Claims* c = new Claims;
    return *c;
}

}  // namespace

bool has_channel_id(const Json& channel)
{
    const auto it = channel.find("id");
    return it != channel.end() && !it->is_null() && !id_text(*it).empty();
}

bool mailed_before(const Json& planid, const Json& channelid, const std::string& bianji_email,
                   const std::string& works_name)
{
    const SentMailLookup lookup = find_sent_mail(planid, channelid, bianji_email);
    if (!lookup.ok) throw std::runtime_error("读取已投递记录失败: " + lookup.error);
    if (!lookup.found) return false;

    const SentMail& earlier = *lookup.found;
    if (!earlier.record.is_object()) {
        logger.error("已投递记录缺少发送记录，无法补报：" + log_text(id_text(planid)) + "/" +
                     log_text(id_text(earlier.channelid)));
        return true;
    }
    PendingRecord pending{{}, earlier.works_name.empty() ? works_name : earlier.works_name, earlier.record};
    bool added = false;
    const Outcome requeued = add_pending_record_unless_pending(pending, added);
    if (!requeued.ok) {
        logger.error("保存待上报发送记录失败: " + log_text(requeued.message));
    } else if (added) {
        logger.debug("已投递记录重新放入待上报记录：" + log_text(json_compact(earlier.record)));
    }
    return true;
}

Outcome record_accepted_mail(const SentMail& mail, PendingRecord& pending)
{
    // The ledger first: once it holds the mail, no later start mails that
    // editor again, even if the process dies before the outbox is written
    // (the ledger's hit then queues the record itself).
    const Outcome ledger = add_sent_mail(mail);
    if (!ledger.ok) logger.error("保存已投递记录失败: " + log_text(ledger.message));
    const Outcome outbox = add_pending_record(pending);
    reach_turn_checkpoint(TurnCheckpoint::MailRecorded);
    return outbox;
}

SendClaim::~SendClaim()
{
    std::lock_guard lock(claims().mutex);
    claims().held.erase(key_);
}

std::unique_ptr<SendClaim> claim_send(const Json& planid, const Json& channelid)
{
    std::string key = id_text(planid) + "/" + id_text(channelid);
    std::lock_guard lock(claims().mutex);
    if (!claims().held.insert(key).second) return nullptr;
    return std::make_unique<SendClaim>(std::move(key));
}
