// Local wall-clock time, as the program shows and keeps it: the activity
// log's and the ledger's "2025-01-31 08:05:09", the diagnostic log's time
// stamp, the dates of the day counters, the names of files kept aside.
#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <string>

using WallTime = std::chrono::system_clock::time_point;

// strftime's form of the program's time stamps, e.g. 2025-01-31 10:02:00.
inline constexpr const char* kLocalTimeFormat = "%Y-%m-%d %H:%M:%S";

// `when` broken down on the local clock.
std::tm local_tm(WallTime when);

// `when` on the local clock in strftime's `format`.
std::string format_local(WallTime when, const char* format);

// `when` as kLocalTimeFormat, e.g. 2025-01-31 10:02:00.
std::string format_local_time(WallTime when);

// The local date of `when` as "%Y-%m-%d", e.g. 2025-01-31.
std::string local_date(WallTime when);

// The hour (0 to 23) of `when` on the local clock.
int local_hour(WallTime when);

// 00:00:00 of the local day after the one `when` falls on.
WallTime start_of_next_local_day(WallTime when);

// A time written as kLocalTimeFormat, read back; nothing for any other text
// and for a time the clock cannot hold. Without the locale machinery of a
// stream: the ledger may hold tens of thousands of times.
std::optional<WallTime> parse_local_time(const std::string& text);
