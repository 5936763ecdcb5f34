// A mail whose "." left without a verdict may have been delivered: it counts
// against the plan's and the mailbox's day limits as a sent mail does, or a
// day with a silent server lets more mails out than either limit allows.
#include <gtest/gtest.h>

#include "api/tougao_api/engine/pacing_gate.h"
#include "api/tougao_api/engine/run_start.h"
#include "api/tougao_api/engine/submission_turn.h"
#include "api/tougao_api/records/sent_ledger.h"
#include "api/tougao_api/run/day_book.h"
#include "api/tougao_api/run/run_state.h"
#include "engine_test_fixture.h"

namespace {

class DayLimitDoubt : public EngineTest {};

TEST_F(DayLimitDoubt, AMailOfUnknownOutcomeCountsAgainstBothDayLimits)
{
    use_fake_sender();
    sender.set_report({{false, "邮件服务器 SMTP 错误，the server closed the connection"},
                       {MailFailureClass::UnknownOutcome, {}, {}},
                       {}});
    set_run(plan_record(12), Json::array({channel_record(301), channel_record(302, "李编辑", 1, "li@163.com")}),
            day_limit_record(0, 1, 3, 10), local_time(9, 0));

    send_email_manager();

    EXPECT_EQ(run_day_limit(), day_limit_record(1, 1, 4, 10));
    // The plan's limit of one is used up: the next editor waits for tomorrow.
    clock.set(local_time(11, 0));
    EXPECT_FALSE(is_tougao());
    EXPECT_EQ(sender.sent().size(), 1u);
}

TEST_F(DayLimitDoubt, AnOutrightRefusalCountsNothing)
{
    use_fake_sender();
    sender.set_outcome({false, "550 Mailbox not found"});
    set_run(plan_record(12), Json::array({channel_record(301), channel_record(302, "李编辑", 1, "li@163.com")}),
            day_limit_record(0, 1, 3, 10), local_time(9, 0));

    send_email_manager();

    EXPECT_EQ(run_day_limit(), day_limit_record(0, 1, 3, 10));
}

}  // namespace

// A start after the program ended with mails in doubt: the service's day
// counts know only the records it answered, so the ledger's mails of today
// that it cannot know of are added to them, and those it knows are not.
namespace {

using namespace engine_test;

class DoubtAtStart : public EngineTest {
protected:
    DoubtAtStart() { set_worker_period(std::chrono::hours(1)); }

    static void add_entry(int channel, SentMailState state, bool answered = false)
    {
        SentMail mail;
        mail.planid = kPlanId;
        mail.channelid = channel;
        mail.bianji_email = "editor" + std::to_string(channel) + "@163.com";
        mail.works_name = "春天的故事";
        mail.record = {{"cid", kCid}, {"email", kSender}, {"planid", kPlanId}, {"channelid", channel}};
        mail.state = state;
        ASSERT_TRUE(add_sent_mail(mail).ok());
        if (answered) {
            ASSERT_TRUE(mark_record_answered(kPlanId, channel).ok());
        }
    }

    // The day counts the started run holds for today, as its gate reads them.
    std::pair<Json, Json> counts_of_today()
    {
        std::lock_guard lock(tougao_run_state().mutex);
        DayBook& book = tougao_run_state().fields.progress->day_book;
        const DayDates dates = day_dates(book, read_clocks());
        return {day_count(book, dates, "plan_day_tougaos"), day_count(book, dates, "email_day_tougaos")};
    }

    void start_with(const Json& day_limit)
    {
        // The ledger's own channel: the first tick finds it and mails nobody.
        accept_start(plan_record(12), Json::array({channel_record(301)}), day_limit);
        start_tougao_api(host, {{kCid, kSender, kAuthCode}, "57", work_file});
    }
};

struct DoubtCase {
    const char* name;
    SentMailState state;
    bool answered;
    int day;  // of the entry; the start is on the 31st
    int counted;
};

class DoubtCounted : public DoubtAtStart, public ::testing::WithParamInterface<DoubtCase> {};

TEST_P(DoubtCounted, MailsTheServiceCannotKnowOfCountAndThoseItAnsweredDoNot)
{
    const DoubtCase& c = GetParam();
    use_fake_sender();
    clock.set(local_time(9, 0, 0, c.day));
    add_entry(301, c.state, c.answered);
    clock.set(local_time(10, 0));
    start_with(day_limit_record(1, 5, 2, 10));
    EXPECT_EQ(counts_of_today(), std::make_pair(Json(1 + c.counted), Json(2 + c.counted)));
    EXPECT_TRUE(sender.sent().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ledger, DoubtCounted,
    ::testing::Values(DoubtCase{"InFlightWhenTheProgramEnded", SentMailState::InFlight, false, 31, 1},
                      DoubtCase{"OfUnknownOutcome", SentMailState::Uncertain, false, 31, 1},
                      DoubtCase{"AcceptedItsRecordNeverAnswered", SentMailState::Sent, false, 31, 1},
                      DoubtCase{"AcceptedAndAnsweredInTheServiceCountAlready", SentMailState::Sent, true, 31, 0},
                      DoubtCase{"InFlightAndAnsweredAfterAFailedSave", SentMailState::InFlight, true, 31, 0},
                      DoubtCase{"FoundNeverSentByTheAuthor", SentMailState::NotSent, false, 31, 0},
                      DoubtCase{"OfYesterdayByAClockThatMayHaveBeenADayOff", SentMailState::Uncertain, false, 30, 1},
                      DoubtCase{"OfThreeDaysAgo", SentMailState::Uncertain, false, 28, 0}),
    [](const ::testing::TestParamInfo<DoubtCase>& info) { return std::string(info.param.name); });

}  // namespace
