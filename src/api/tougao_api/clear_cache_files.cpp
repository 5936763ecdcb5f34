/*
 * Clears the user's files, passing the clear three names to spare: pending records, sent ledger
 * and instance lock.
 */
#include "api/tougao_api/clear_cache_files.h"

#include "api/tougao_api/send_record_outbox.h"
#include "api/tougao_api/sent_ledger.h"
#include "utils/fileUtils/app_dirs_manager.h"
#include "utils/fileUtils/instance_lock.h"

bool clear_user_files_keeping_mail_records()
{
    return app_file_manager.clear_user_files({kPendingRecordsFile, kSentLedgerFile, kInstanceLockFile});
}
