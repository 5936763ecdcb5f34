#include "api/tougao_api/engine/process_state.h"

#include <mutex>

#include "api/tougao_api/mailbox/mailbox_watch.h"
#include "api/tougao_api/records/kept_aside_announcement.h"
#include "api/tougao_api/records/mail_records_keepable.h"
#include "api/tougao_api/records/send_record_outbox.h"
#include "api/tougao_api/records/sent_ledger.h"
#include "api/tougao_api/records/sent_mail_guard.h"
#include "api/tougao_api/run/run_state.h"
#include "utils/fileUtils/kept_aside_notices.h"

void reset_process_state()
{
    {
        SharedRunState& state = tougao_run_state();
        std::lock_guard lock(state.mutex);
        state.fields = RunState{};
    }
    forget_ledger_in_memory();
    forget_outbox_in_memory();
    forget_sent_mail_guard_state();
    forget_instance_lock_state();
    forget_ledger_question();
    forget_mailbox_watch_state();
    (void)take_kept_aside_notices();
}
