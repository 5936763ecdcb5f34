/*
 * Clears the data directory while sparing the mail records and the running program's lock. Six
 * fixed names are joined by the damaged copies found in a listing, and the whole list goes to the
 * file manager in one call. The directory is read anew on every call.
 */
#include "api/tougao_api/engine/clear_cache_files.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "api/tougao_api/mailbox/mailbox_watch_consent.h"
#include "api/tougao_api/records/send_record_outbox.h"
#include "api/tougao_api/records/sent_ledger.h"
#include "utils/fileUtils/app_dirs_manager.h"
#include "utils/fileUtils/instance_lock.h"
#include "utils/fileUtils/keep_aside.h"
#include "utils/fileUtils/utf8_path.h"
#include "utils/readEmail/mailbox_watch_marks.h"

namespace {

// The damaged outboxes and ledgers kept aside in the data directory.
std::vector<std::string> kept_aside_mail_records()
{
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(path_from_utf8(app_file_manager.user_data_dir()), ec);
    // A failed step sets ec instead of throwing, and ec is tested before the entry is read.
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = utf8_from_path(it->path().filename());
        // The copies have no fixed names to list beforehand, so each entry is matched against both
        // record files.
        if (is_kept_aside_copy_of(name, kPendingRecordsFile) || is_kept_aside_copy_of(name, kSentLedgerFile)) {
            names.push_back(name);
        }
    }
    return names;
}

}  // namespace

bool clear_user_files_keeping_mail_records()
{
    // Held from the listing to the clear, so a file kept aside in between
    // is not missed.
    std::lock_guard lock(app_file_manager.lock());
    std::vector<std::string> kept = {kPendingRecordsFile, kSentLedgerFile,          kSentLedgerJournalFile,
                                     kInstanceLockFile,   kMailboxWatchConsentFile, kMailboxWatchFile};
    for (std::string& name : kept_aside_mail_records()) kept.push_back(std::move(name));
    return app_file_manager.clear_user_files(kept);
}
