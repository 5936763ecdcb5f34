/*
 * Converts between clock times and local calendar text. Formatting goes through local_tm and then
 * strftime; parsing and the step to the next day fill a std::tm and let mktime apply the time
 * zone. No function here throws for a bad time: each one falls back or answers nullopt.
 */
#include "utils/local_time.h"

std::tm local_tm(WallTime when)
{
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    // The re-entrant form fills our own struct, so threads do not share localtime's static buffer.
    localtime_r(&t, &local);
#endif
    return local;
}

std::string format_local(WallTime when, const char* format)
{
    const std::tm local = local_tm(when);
    char text[64];
    // strftime returns 0 when the text does not fit into the buffer, which makes the result empty.
    const size_t n = std::strftime(text, sizeof text, format, &local);
    return std::string(text, n);
}

std::string format_local_time(WallTime when) { return format_local(when, kLocalTimeFormat); }

std::string local_date(WallTime when) { return format_local(when, "%Y-%m-%d"); }

int local_hour(WallTime when) { return local_tm(when).tm_hour; }

WallTime start_of_next_local_day(WallTime when)
{
    std::tm local = local_tm(when);
    local.tm_mday += 1;  // mktime carries it into the next month or year
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    // -1 lets mktime work out whether daylight saving time applies at that midnight, which may
    // differ from `when`.
    local.tm_isdst = -1;
    const std::time_t t = std::mktime(&local);
    if (t == static_cast<std::time_t>(-1)) return when + std::chrono::hours(24);
    return std::chrono::system_clock::from_time_t(t);
}

std::optional<WallTime> parse_local_time(const std::string& text)
{
    std::tm local{};
    // Reads exactly `count` decimal digits from `at`; signs and blanks fail, so no field can be
    // negative.
    const auto digits = [&](size_t at, size_t count, int& value) {
        value = 0;
        for (size_t i = at; i < at + count; ++i) {
            if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
            value = value * 10 + (text[i] - '0');
        }
        return true;
    };
    int year = 0;
    int month = 0;
    // The length is tested first, which keeps the fixed positions after it inside the text.
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':' || !digits(0, 4, year) || !digits(5, 2, month) || !digits(8, 2, local.tm_mday) ||
        !digits(11, 2, local.tm_hour) || !digits(14, 2, local.tm_min) || !digits(17, 2, local.tm_sec)) {
        return std::nullopt;
    }
    if (month < 1 || month > 12 || local.tm_mday < 1 || local.tm_mday > 31 || local.tm_hour > 23 || local.tm_min > 59 ||
        local.tm_sec > 61) {
        return std::nullopt;
    }
    // std::tm counts years from 1900 and months from 0: 2025-01 becomes 125 and 0.
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_isdst = -1;
    const std::time_t t = std::mktime(&local);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    // The clock counts nanoseconds in 64 bits, about 292 years either side
    // of 1970; converting a time outside that would overflow.
    using std::chrono::seconds;
    // One second is given up at each end, so the conversion back to clock ticks stays in range.
    constexpr auto earliest = std::chrono::duration_cast<seconds>(WallTime::duration::min()).count() + 1;
    constexpr auto latest = std::chrono::duration_cast<seconds>(WallTime::duration::max()).count() - 1;
    if (t < earliest || t > latest) return std::nullopt;
    return std::chrono::system_clock::from_time_t(t);
}
