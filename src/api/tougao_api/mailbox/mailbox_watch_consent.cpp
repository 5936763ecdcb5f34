#include "api/tougao_api/mailbox/mailbox_watch_consent.h"

#include <mutex>

#include "utils/fileUtils/app_dirs_manager.h"

std::optional<bool> mailbox_watch_consent()
{
    std::lock_guard lock(app_file_manager.lock());
    const Result<Json> loaded = app_file_manager.load_params_from_data(kMailboxWatchConsentFile);
    if (!loaded || !loaded->is_object()) return std::nullopt;
    const auto it = loaded->find("read_mailbox");
    if (it == loaded->end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

Status save_mailbox_watch_consent(bool allowed)
{
    std::lock_guard lock(app_file_manager.lock());
    return app_file_manager.save_params_to_data(Json{{"read_mailbox", allowed}}, kMailboxWatchConsentFile);
}
