/*
 * Keeps events in one mutex-guarded vector; add appends and wakes the waiters, and wait_until uses
 * the vector's size to notice new entries. count and index_of share the same matching rule.
 */
#include "support/event_journal.h"

namespace {

bool matches(const std::string& entry, const std::string& pattern)
{
    // With "sent*" the first 4 characters are compared, so "sent mail" matches; "*" alone matches
    // every entry.
    if (!pattern.empty() && pattern.back() == '*') {
        return entry.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    }
    return entry == pattern;
}

}  // namespace

void EventJournal::add(const std::string& event)
{
    {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
    }
    added_.notify_all();
}

std::vector<std::string> EventJournal::events() const
{
    std::lock_guard lock(mutex_);
    return events_;
}

std::size_t EventJournal::count(const std::string& event) const
{
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& e : events_) n += matches(e, event) ? 1 : 0;
    return n;
}

std::optional<std::size_t> EventJournal::index_of(const std::string& event) const
{
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < events_.size(); ++i) {
        if (matches(events_[i], event)) return i;
    }
    return std::nullopt;
}

bool EventJournal::wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) const
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(mutex_);
    for (;;) {
        const std::size_t seen = events_.size();
        // The condition may call count or index_of, which lock the same mutex, so it runs
        // unlocked. An entry added meanwhile makes the size differ from seen, and the wait returns
        // at once.
        lock.unlock();
        if (condition()) return true;
        lock.lock();
        if (!added_.wait_until(lock, deadline, [&] { return events_.size() != seen; })) {
            lock.unlock();
            return condition();
        }
    }
}
