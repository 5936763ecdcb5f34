#include "api/tougao_api/run/day_book.h"

#include <algorithm>

namespace {

TougaoTime by_time_passed(const DayBook& book, const DayReading& now)
{
    const auto passed = std::chrono::duration_cast<TougaoTime::duration>(now.elapsed - book.anchor.elapsed);
    return book.anchor.wall + passed;
}

std::chrono::nanoseconds clocks_apart(const DayBook& book, const DayReading& now)
{
    const auto apart = now.wall - by_time_passed(book, now);
    return std::chrono::abs(std::chrono::duration_cast<std::chrono::nanoseconds>(apart));
}

// The count of one date: the service's for the first date, plus the mails
// dated to it either way.
Json count_of(const DayBook& book, const std::string& date, const Json& service_count)
{
    Json count = date == book.first_date ? service_count : Json(0);
    for (const DayBook::Mail& mail : book.mails) {
        if (mail.wall_dates.contains(date) || mail.passed_dates.contains(date)) count = count_plus_one(count);
    }
    return count;
}

}  // namespace

void open_day_book(DayBook& book, const Json& day_limit, const DayReading& now)
{
    book = DayBook{};
    book.open = true;
    book.anchor = now;
    book.first_date = local_date(now.wall);
    const auto count = [&](const char* member) {
        if (!day_limit.is_object()) return Json();
        const auto it = day_limit.find(member);
        return it != day_limit.end() && it->is_number() ? *it : Json();
    };
    book.plan_count = count("plan_day_tougaos");
    book.email_count = count("email_day_tougaos");
}

void add_unrecorded_mails(DayBook& book, int plan_mails, int email_mails)
{
    // A count the service did not give as a number stays unknown.
    for (int i = 0; i < plan_mails && !book.plan_count.is_null(); ++i)
        book.plan_count = count_plus_one(book.plan_count);
    for (int i = 0; i < email_mails && !book.email_count.is_null(); ++i)
        book.email_count = count_plus_one(book.email_count);
}

DayDates day_dates(DayBook& book, const DayReading& now)
{
    const auto apart = clocks_apart(book, now);
    if (apart > kLargestClockStep) {
        book.anchor = now;
    } else if (apart <= kClocksAgree) {
        for (DayBook::Mail& mail : book.mails) {
            if (mail.disputed) mail.wall_dates = mail.passed_dates;
            mail.disputed = false;
        }
    }
    return {local_date(now.wall), local_date(by_time_passed(book, now))};
}

void note_mail(DayBook& book, const DayReading& tick, std::chrono::nanoseconds span)
{
    const DayDates at_start = day_dates(book, tick);
    const auto later = std::chrono::duration_cast<TougaoTime::duration>(span);
    const DayReading end{tick.wall + later, tick.elapsed + span};
    const DayDates at_end{local_date(end.wall), local_date(by_time_passed(book, end))};
    book.mails.push_back(
        {{at_start.wall, at_end.wall}, {at_start.passed, at_end.passed}, clocks_apart(book, tick) > kClocksAgree});
}

bool day_is_over(const DayBook& book, const DayDates& dates)
{
    return dates.wall < book.first_date && dates.passed < book.first_date;
}

Json day_count(const DayBook& book, const DayDates& dates, const char* member)
{
    const Json& service_count = std::string(member) == "plan_day_tougaos" ? book.plan_count : book.email_count;
    if (service_count.is_null()) return nullptr;
    const Json by_wall = count_of(book, dates.wall, service_count);
    const Json by_time_passed = count_of(book, dates.passed, service_count);
    return by_wall.get<double>() >= by_time_passed.get<double>() ? by_wall : by_time_passed;
}
