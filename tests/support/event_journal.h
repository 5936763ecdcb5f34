// An ordered journal of what happened, from any thread, that a test can wait
// on: every entry wakes the waiters. Lets a test say "wait until the worker
// has done X" and "X came before Y" without sleeping.
//
//   EventJournal journal;
//   ... code under test appends through its fakes ...
//   ASSERT_TRUE(journal.wait_until([&] { return journal.count("sent") == 1; }));
//   EXPECT_LT(journal.index_of("sent"), journal.index_of("posted"));
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class EventJournal {
public:
    void add(const std::string& event);
    std::vector<std::string> events() const;
    std::size_t count(const std::string& event) const;
    // Position of the first entry equal to `event` (or, with a trailing '*'
    // in `event`, starting with the text before it).
    std::optional<std::size_t> index_of(const std::string& event) const;

    // Waits until `condition` holds, re-checking after every new entry.
    // The limit only guards against a hang; false means it never held.
    bool wait_until(const std::function<bool()>& condition,
                    std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable added_;
    std::vector<std::string> events_;
};
