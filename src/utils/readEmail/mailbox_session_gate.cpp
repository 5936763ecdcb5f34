#include "utils/readEmail/mailbox_session_gate.h"

#include <mutex>
#include <set>

namespace {

struct Held {
    std::mutex mutex;
    std::set<std::string> mailboxes;
};

Held& held()
{
    // Never destroyed: a worker may hold a lease while the process ends.
    static auto* instance = new Held;
    return *instance;
}

std::string key_of(const std::string& mailbox)
{
    std::string key = mailbox;
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

}  // namespace

std::optional<MailboxSessionLease> MailboxSessionLease::try_take(const std::string& mailbox)
{
    std::string key = key_of(mailbox);
    std::lock_guard lock(held().mutex);
    if (!held().mailboxes.insert(key).second) return std::nullopt;
    return MailboxSessionLease(std::move(key));
}

MailboxSessionLease::MailboxSessionLease(MailboxSessionLease&& other) noexcept : key_(std::move(other.key_))
{
    other.key_.clear();
}

MailboxSessionLease::~MailboxSessionLease()
{
    if (key_.empty()) return;
    std::lock_guard lock(held().mutex);
    held().mailboxes.erase(key_);
}
