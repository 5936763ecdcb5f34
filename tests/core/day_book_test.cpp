// The day book on its own: which dates a mail counts for while the wall
// clock and the time really passed disagree, and when they agree again.
#include <gtest/gtest.h>

#include "api/tougao_api/run/day_book.h"
#include "support/scoped_engine.h"
#include "utils/local_time.h"

using namespace std::chrono_literals;

namespace {

TougaoTime at(int day, int hour, int minute = 0) { return local_date_time(2025, 1, day, hour, minute, 0); }

// The clocks at the true time `truth`, the wall clock `off` from it.
DayReading reading(TougaoTime truth, std::chrono::hours off = 0h)
{
    return {truth + off, std::chrono::duration_cast<std::chrono::nanoseconds>(truth.time_since_epoch())};
}

Json plan_count(DayBook& book, const DayReading& now)
{
    const DayDates dates = day_dates(book, now);
    return day_count(book, dates, "plan_day_tougaos");
}

DayBook opened_at(TougaoTime truth, int plan_day = 1)
{
    DayBook book;
    open_day_book(book, {{"plan_day_tougaos", plan_day}, {"email_day_tougaos", 3}}, reading(truth));
    return book;
}

}  // namespace

TEST(DayBook, TheServicesCountsAreThoseOfTheStartsDateAndEachMailAddsToItsDate)
{
    DayBook book = opened_at(at(29, 10));
    note_mail(book, reading(at(29, 11)), 5min);
    EXPECT_EQ(plan_count(book, reading(at(29, 12))), 2);
    EXPECT_EQ(day_count(book, day_dates(book, reading(at(29, 12))), "email_day_tougaos"), 4);
    EXPECT_EQ(plan_count(book, reading(at(30, 0, 1))), 0) << "the next date starts from nothing";
}

TEST(DayBook, AMailThatMayHaveGoneOutAfterMidnightCountsForBothDates)
{
    DayBook book = opened_at(at(29, 10), 0);
    note_mail(book, reading(at(29, 23, 58)), 5min);
    EXPECT_EQ(plan_count(book, reading(at(29, 23, 59))), 1);
    EXPECT_EQ(plan_count(book, reading(at(30, 0, 10))), 1);
}

TEST(DayBook, WhileTheClocksDisagreeTheLargerCountDecidesAndAgreementSettlesIt)
{
    DayBook book = opened_at(at(29, 10), 0);
    // Stepped 8 h ahead at 20:00: the wall shows the 30th.
    note_mail(book, reading(at(29, 20), 8h), 1min);
    EXPECT_EQ(day_dates(book, reading(at(29, 21), 8h)), (DayDates{local_date(at(30, 5)), local_date(at(29, 21))}));
    EXPECT_EQ(plan_count(book, reading(at(29, 21), 8h)), 1);
    // Still off at the true midnight: the wall's date holds the mail too.
    EXPECT_EQ(plan_count(book, reading(at(30, 1), 8h)), 1);
    // Put right: the mail belonged to the 29th, and the 30th starts from nothing.
    EXPECT_EQ(plan_count(book, reading(at(30, 2))), 0);
    EXPECT_EQ(plan_count(book, reading(at(30, 2), 8h)), 0) << "settled for good";
}

TEST(DayBook, ADifferenceBeyondAnyClockStepFollowsTheWallClock)
{
    DayBook book = opened_at(at(20, 10), 0);
    note_mail(book, reading(at(20, 11)), 1min);
    // Three days on the wall clock, none by the time counted (a machine
    // asleep without a boot-time clock): the wall clock is taken.
    const DayReading asleep{at(23, 11), reading(at(20, 11)).elapsed};
    EXPECT_EQ(day_dates(book, asleep), (DayDates{local_date(at(23, 11)), local_date(at(23, 11))}));
    EXPECT_EQ(plan_count(book, asleep), 0);
}

TEST(DayBook, MailsTheServiceCouldNotKnowOfAddToTheStartsCountsOnly)
{
    DayBook book = opened_at(at(29, 10));
    add_unrecorded_mails(book, 2, 1);
    EXPECT_EQ(plan_count(book, reading(at(29, 12))), 3);
    EXPECT_EQ(day_count(book, day_dates(book, reading(at(29, 12))), "email_day_tougaos"), 4);
    EXPECT_EQ(plan_count(book, reading(at(30, 0, 1))), 0);
    // A count the service did not give as a number stays unknown.
    DayBook unknown;
    open_day_book(unknown, {{"plan_day_tougaos", "?"}, {"email_day_tougaos", 3}}, reading(at(29, 10)));
    add_unrecorded_mails(unknown, 1, 1);
    EXPECT_TRUE(plan_count(unknown, reading(at(29, 11))).is_null());
}

TEST(DayBook, ADateBeforeTheStartsIsOverOnlyByBothClocks)
{
    DayBook book = opened_at(at(29, 0, 30));
    // A zone moved an hour west after a start at half past midnight: both
    // clocks read the 28th again, a day whose mails this run never counted.
    const DayDates west{local_date(at(28, 23, 40)), local_date(at(28, 23, 40))};
    EXPECT_TRUE(day_is_over(book, west));
    // A clock set back over midnight alone: the time passed still reads the
    // start's date, whose counts the book keeps.
    EXPECT_FALSE(day_is_over(book, day_dates(book, reading(at(29, 1), -2h))));
    EXPECT_FALSE(day_is_over(book, day_dates(book, reading(at(29, 1)))));
    EXPECT_FALSE(day_is_over(book, day_dates(book, reading(at(30, 1)))));
}
