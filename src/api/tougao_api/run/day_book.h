// Which local date the day counters count, when the machine's clock may be
// wrong. A clock stepped forward over midnight (a dual-boot machine whose
// hardware clock keeps local time is 8 hours off) must not open a new day
// early, and one stepped back must not bring a day back that is over.
//
// So every mail of the run is dated twice: by the wall clock, and by the
// time that has really passed since the run began, added to the wall clock
// of that moment (a step does not move the second). A day's count is the
// service's count for the run's first day plus every mail dated to it
// either way, and the gate takes the larger of the two dates' counts. While
// either clock is right, every mail of that true date is in its count, so
// no true date gets more than its limit. When the two clocks agree again,
// the wall clock was the one that was off: the mails dated while they
// disagreed keep only their second date, and the day they were wrongly
// counted into goes on.
#pragma once

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "api/tougao_api/run/tougao_clock.h"
#include "utils/json.h"

// Two readings taken together: the wall clock and the time passed.
using DayReading = ClockReading;

// The run's day counters, by local date. Guarded like the rest of the run's
// progress.
struct DayBook {
    bool open = false;
    // The readings when the service's counts were taken.
    DayReading anchor;
    std::string first_date;
    // The service's counts of that date ("plan_day_tougaos",
    // "email_day_tougaos"); null when they were not numbers.
    Json plan_count;
    Json email_count;
    // A mail's dates: of the tick that sent it and of that tick plus the
    // longest a mail may take, as it may have gone out at either end.
    struct Mail {
        std::set<std::string> wall_dates;
        std::set<std::string> passed_dates;  // by the time passed since the anchor
        bool disputed = false;               // the two clocks disagreed at the mail
    };
    std::vector<Mail> mails;
};

// The local date by each clock.
struct DayDates {
    std::string wall;
    std::string passed;
    bool operator==(const DayDates&) const = default;
};

// Beyond this the two clocks are taken to disagree (a step, not a drift).
inline constexpr std::chrono::minutes kClocksAgree{10};
// A difference larger than any clock step the book allows for means the time
// passed was not counted (a machine asleep without a boot-time clock): the
// wall clock is taken as it is from then on.
inline constexpr std::chrono::hours kLargestClockStep{49};

// Starts the book from the day-limit record the service sent at `now`.
void open_day_book(DayBook& book, const Json& day_limit, const DayReading& now);

// Adds `mails` to the service's counts of the first date: mails of that
// date the service cannot know of (no record of them reached it).
void add_unrecorded_mails(DayBook& book, int plan_mails, int email_mails);

// The dates now; settles what the clocks disputed once they agree again.
DayDates day_dates(DayBook& book, const DayReading& now);

// One more mail, sent by the tick that read `tick` and taking at most `span`.
void note_mail(DayBook& book, const DayReading& tick, std::chrono::nanoseconds span);

// Both dates are earlier than the one the service counted for: a day that
// is over, brought back by a zone moved west (or a clock set back) after a
// start. Nothing this run kept counts that day's mails, so none may go out
// on it.
bool day_is_over(const DayBook& book, const DayDates& dates);

// The record's counter `member` ("plan_day_tougaos" or "email_day_tougaos")
// for `dates`: the larger of the two dates' counts. Null when the service's
// count was not a number.
Json day_count(const DayBook& book, const DayDates& dates, const char* member);
