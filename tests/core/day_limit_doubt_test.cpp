// A mail whose "." left without a verdict may have been delivered: it counts
// against the plan's and the mailbox's day limits as a sent mail does, or a
// day with a silent server lets more mails out than either limit allows.
#include <gtest/gtest.h>

#include "api/tougao_api/pacing_gate.h"
#include "api/tougao_api/submission_turn.h"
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
