/*
 * Keeps the environment in force as an immutable snapshot in one mutex-guarded slot. Starting or
 * ending a scope edits the list of changes and rebuilds the snapshot from the shipped values;
 * readers take a shared pointer to the current one and read it without the lock.
 */
#include "config/environment.h"

#include <iterator>
#include <list>
#include <mutex>
#include <utility>

#include "config/settings.h"

namespace {

struct Change {
    std::uint64_t id;
    std::function<void(Environment&)> apply;
};

struct EnvironmentSlot {
    std::mutex mutex;
    std::list<Change> changes;  // in the order their scopes started
    std::uint64_t last_id = 0;
    std::shared_ptr<const Environment> in_force = std::make_shared<const Environment>(shipped_environment());

    // Call with the mutex held. The changes run under it, so a change must not call environment()
    // or open a scope.
    void remake()
    {
        auto made = std::make_shared<Environment>(shipped_environment());
        for (const Change& change : changes) change.apply(*made);
        // Only the pointer moves on; snapshots already handed out keep their values.
        in_force = std::move(made);
    }
};

EnvironmentSlot& slot()
{
    // Never destroyed: a worker may still reach out while the process ends.
    static auto* made = new EnvironmentSlot;
    return *made;
}

}  // namespace

Environment shipped_environment()
{
    Environment shipped;
    shipped.service = ServiceEndpoint{BASE_API_URL, TRUSTED_CA_FILE, std::chrono::seconds(15)};
    shipped.app_env = APP_ENV;
    return shipped;
}

std::shared_ptr<const Environment> environment()
{
    EnvironmentSlot& s = slot();
    std::lock_guard lock(s.mutex);
    return s.in_force;
}

ScopedEnvironment::ScopedEnvironment(std::function<void(Environment&)> change)
{
    EnvironmentSlot& s = slot();
    std::lock_guard lock(s.mutex);
    id_ = ++s.last_id;
    s.changes.push_back(Change{id_, std::move(change)});
    s.remake();
}

ScopedEnvironment::~ScopedEnvironment()
{
    EnvironmentSlot& s = slot();
    std::lock_guard lock(s.mutex);
    // Matched by id, since scopes may end in any order.
    s.changes.remove_if([this](const Change& change) { return change.id == id_; });
    s.remake();
}
