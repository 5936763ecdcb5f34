/*
 * Turns a point in time into mail date text and builds Message-ID values. The offset from UTC is
 * not looked up: the local civil time is counted as if it were UTC, and the real epoch seconds are
 * subtracted from it. The identifier joins two random keys to the sender's domain once that has
 * passed a character check.
 */
#include "utils/sendEmail/message_identity.h"

#include <chrono>
#include <cstdio>

#include "utils/random_key.h"
#include "utils/sendEmail/mail_address.h"

namespace {

// Seconds from the epoch of the civil time in `t`, read as if it were UTC.
long long seconds_as_utc(const std::tm& t)
{
    using namespace std::chrono;
    const sys_days day{year(t.tm_year + 1900) / month(static_cast<unsigned>(t.tm_mon + 1)) /
                       std::chrono::day(static_cast<unsigned>(t.tm_mday))};
    return duration_cast<seconds>(day.time_since_epoch()).count() + t.tm_hour * 3600LL + t.tm_min * 60LL + t.tm_sec;
}

// A domain made of letters, digits, "-" and dots, as a Message-ID's right side may be.
bool usable_domain(std::string_view domain)
{
    if (domain.empty() || domain.front() == '.' || domain.back() == '.') return false;
    for (char c : domain) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '-' && c != '.') return false;
    }
    return domain.find("..") == std::string_view::npos;
}

}  // namespace

std::string mail_date(WallTime when)
{
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto whole = std::chrono::floor<std::chrono::seconds>(when);
    const std::tm local = local_tm(whole);
    // With local time 10:02 and UTC 02:02 the difference is 28800 seconds, so 480 minutes, printed
    // as +0800. Both sides come from `whole`, so no fraction of a second enters.
    const long long offset_minutes = (seconds_as_utc(local) - whole.time_since_epoch().count()) / 60;
    // The sign is printed on its own because "/" and "%" would each keep it: -210 minutes gives
    // magnitude 210 and the text "-0330".
    const long long magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
    char text[48];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02lld%02lld",
                  kDays[(local.tm_wday % 7 + 7) % 7], local.tm_mday, kMonths[(local.tm_mon % 12 + 12) % 12],
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, offset_minutes < 0 ? '-' : '+',
                  magnitude / 60, magnitude % 60);
    return text;
}

std::string new_message_id(std::string_view sender_address)
{
    const std::string domain = mail_domain(sender_address);
    // An address without "@" gets the fallback domain whatever mail_domain returns for it.
    const bool has_domain = sender_address.find('@') != std::string_view::npos;
    return "<" + random_key() + random_key() + "@" +
           (has_domain && usable_domain(domain) ? domain : "localhost.invalid") + ">";
}
