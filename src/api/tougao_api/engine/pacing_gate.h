// The pacing gate decides at every tick of the worker whether a mail is due now.
// When it is not, one activity-log line says why, so the user sees once a
// tick what the run is waiting for.
#pragma once

#include <chrono>
#include <optional>

#include "utils/json.h"

// What a plan's frequency code (`tougao_pl`) means.
struct Frequency {
    std::chrono::minutes interval;
    bool working_hours_only;
    bool operator==(const Frequency&) const = default;
};

// 11/21: 1 min; 12/22: 2 min; 13/23: 3 min; 15/25: 5 min; 18/28: 8 min;
// the 1x codes 13, 15 and 18 only in working hours; any other code 2 min.
Frequency frequency_for_code(long long code);

// The code as a whole number: a JSON integer, a float without a fraction, or
// text of decimal digits (with an optional sign). Nothing for anything else.
std::optional<long long> frequency_code(const Json& tougao_pl);

// Working hours on the local hour: 8 <= h < 12 or 11 <= h < 18. The windows
// overlap, so 08:00 to 17:59 has no break at noon.
bool in_working_hours(int hour);

// The gate itself, on the worker thread: reads the run state and, on a due
// tick, sets its last_tougao_time to now. Never throws.
bool is_tougao();
