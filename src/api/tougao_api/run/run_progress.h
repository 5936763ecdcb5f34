// What one run has learnt about its mailbox while it goes: whether it has
// stopped for the author, the back-off after failures that a later try may
// mend, a provider's request to wait, the day its day counters count, and
// its tally for the summary line. Held by shared_ptr in the run state, like
// the channel list, so an ending worker's last turn changes its own run's
// progress, never a newer one's. Guarded by the run-state mutex.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "api/tougao_api/run/day_book.h"
#include "api/tougao_api/run/tougao_clock.h"

// A wait the mail provider asked for.
struct ProviderWait {
    enum class Kind { SlowDown, DoneForToday };
    Kind kind = Kind::SlowDown;
    TougaoTime until;
    // How long the wait was when it began: a clock stepped back never makes
    // it longer than that.
    std::chrono::minutes length{0};
    std::string reply;  // the provider's words, for the waiting line
};

// An editor who takes no mail for a while ("editor later") is tried again at
// most this often, each time no sooner than this after the last try and
// after every other editor that is due; then dropped.
inline constexpr int kEditorLaterRetries = 2;
inline constexpr std::chrono::hours kEditorLaterWait{2};

// An editor put off for a while ("editor later").
struct DeferredEditor {
    int times_put_off = 0;
    TougaoTime not_before;
};

struct RunTally {
    int sent = 0;
    int failed = 0;
    int skipped = 0;
    int unknown = 0;
};

struct RunProgress {
    // Set when the run stopped itself for the author (a refused login or
    // letter, a ledger that cannot be written, a mail server down for long):
    // no mail goes out, and no login is tried, until a new start.
    std::optional<std::string> held_for_author;
    // Failures in a row that a later try may mend, and when to try again.
    int temporary_failures = 0;
    std::optional<TougaoTime> retry_at;
    std::chrono::minutes retry_after{0};
    std::optional<ProviderWait> provider_wait;
    // The local date ("2025-01-31") the day counters count, once both
    // clocks of the day book have reached it.
    std::string counters_date;
    // The run's mails by local date (see day_book.h), and the clocks as the
    // gate read them on the last due tick, by which its mail is dated.
    DayBook day_book;
    std::optional<ClockReading> due_tick;
    // Channels whose editor takes no mail for a while ("editor later"), by
    // the channel id's text: how often each was put off, and the time before
    // which it is not tried again.
    std::map<std::string, DeferredEditor> deferred_channels;
    // The missing work file has been told outside the window in this wait.
    bool attachment_wait_told = false;
    RunTally tally;
};
