/*
 * Checks when a submission run may send its next mail and which line the user sees when it may
 * not. A test stores a run state through the fixture, sets the fake clock and calls is_tougao(); a
 * due tick moves the last submission time to now, while a refusal writes a line and leaves that
 * time alone. The table tests cover the pure functions that turn a plan's code into an interval
 * and a working-hours rule. The later fixtures add send_email_manager() behind the gate, with a
 * fake sender, to follow the day counters across midnights and clock steps.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "api/tougao_api/engine/pacing_gate.h"
#include "api/tougao_api/engine/submission_turn.h"
#include "api/tougao_api/records/sent_ledger.h"
#include "engine_test_fixture.h"
#include "services/tougao_service/plan_file_registry.h"
#include "support/scoped_engine.h"

using namespace std::chrono_literals;
using namespace engine_test;

namespace {

// The user-facing texts are compared whole, so a change of wording in the gate has to be made here
// too.
const std::string kHoursLine = "非工作时间，暂不投稿。工作时间将继续投稿，请耐心等待...";
const std::string kMissingLine = "检测到作品《春天的故事》附件丢失了，请重新选择作品后再继续投稿！";
const std::string kPlanLimitLine = "《春天的故事》今日投稿次数已达上限，如果还想继续投稿，请先修改投稿计划日限数量！";
const std::string kFailureLine = "投稿失败：计算投稿频率错误，请联系客服！";

// Takes the time already formatted, such as "2025-01-31 10:02:00", so a test can pin the text
// itself or derive it with format_local_time.
std::string waiting_line(const std::string& when) { return "======下次投稿时间：" + when + "，请耐心等待..."; }

class PacingGate : public EngineTest {
protected:
    // Asks the gate at `now` with a run whose last mail went out long enough
    // ago for any code; answers the gate's flag and the lines it wrote.
    std::pair<bool, std::vector<std::string>> ask(const Json& plan, TougaoTime now,
                                                  const Json& day_limit = day_limit_record())
    {
        // The last mail is put 30 minutes back, well past the longest interval in the frequency
        // table (8 minutes), so a refusal seen through ask() comes from some check other than the
        // waiting time.
        clock.set(now);
        set_run(plan, Json::array(), day_limit, now - 30min);
        const size_t before = host->messages().size();
        const bool due = is_tougao();
        auto lines = host->messages();
        // The host lists its newest line first, so shrinking the list by the old count drops the
        // older lines from the tail. With 2 lines before and 3 after, the one at the front is
        // kept, which is what this call wrote.
        lines.resize(lines.size() - before);
        return {due, lines};
    }

    // A failure shows in two places: one general line for the user, and the cause in the error log
    // behind a fixed prefix. Only the newest log entry is looked at, since earlier cases of the
    // same test may have left theirs. An empty error_part matches any cause, because find("")
    // succeeds at position 0.
    void expect_failure_lines(const std::vector<std::string>& lines, const std::string& error_part)
    {
        EXPECT_EQ(lines, std::vector<std::string>{kFailureLine});
        const auto errors = log.messages("ERROR");
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.back().rfind("判断是否要投稿出现问题：", 0), 0u) << errors.back();
        EXPECT_NE(errors.back().find(error_part), std::string::npos) << errors.back();
    }
};

}  // namespace

// The pair holds the interval and whether the code is bound to working hours. Among these codes
// only 13, 15 and 18 are bound. Codes without an entry of their own, here 99, 0 and -13, fall back
// to two minutes at any hour and are not an error.
TEST(FrequencyTable, CodesGiveTheirIntervalAndWorkingHoursRule)
{
    const struct {
        long long code;
        Frequency frequency;
    } cases[] = {
        {11, {1min, false}}, {21, {1min, false}}, {12, {2min, false}},  {22, {2min, false}}, {13, {3min, true}},
        {23, {3min, false}}, {15, {5min, true}},  {25, {5min, false}},  {18, {8min, true}},  {28, {8min, false}},
        {99, {2min, false}}, {0, {2min, false}},  {-13, {2min, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(frequency_for_code(c.code), c.frequency) << c.code;
}

// Digits may carry a sign, but the whole text must be the number: "15 " with its trailing space is
// refused. A float counts when it has no fraction, so 15.0 gives 15 and 15.5 gives nothing. The
// twenty nines are past the largest long long, which has 19 digits, and give nothing rather than a
// clipped value.
TEST(FrequencyTable, TheCodeIsAWholeNumberSentAsNumberOrDigits)
{
    const struct {
        Json sent;
        std::optional<long long> code;
    } cases[] = {
        {15, 15}, {"15", 15}, {"+15", 15}, {"-3", -3},    {15.0, 15}, {"abc", {}},         {"15 ", {}},
        {"", {}}, {15.5, {}}, {"1.5", {}}, {nullptr, {}}, {true, {}}, {Json::array(), {}}, {"99999999999999999999", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(frequency_code(c.sent), c.code) << c.sent.dump();
}

// The start is inclusive and the end exclusive: hour 8 is in, 17 is the last one in, 18 is out,
// and 12 counts like any other.
TEST(FrequencyTable, WorkingHoursRunFromEightToSixWithoutANoonBreak)
{
    for (int hour = 0; hour < 24; ++hour) EXPECT_EQ(in_working_hours(hour), hour >= 8 && hour < 18) << hour;
}

TEST_F(PacingGate, CodesAgainstTheClock)
{
    enum Expect { Due, OutsideHours, Failure };
    // The times sit on both sides of each edge of the working day, with one at midday. Each row
    // below needs exactly one expectation per time, in this order, because both lists are read
    // with the same index.
    const std::vector<std::pair<int, int>> times = {{7, 59}, {8, 0}, {12, 30}, {17, 59}, {18, 0}};
    const struct {
        Json code;
        std::vector<Expect> at;  // one per time above
    } cases[] = {
        {11, {Due, Due, Due, Due, Due}},
        {21, {Due, Due, Due, Due, Due}},
        {12, {Due, Due, Due, Due, Due}},
        {22, {Due, Due, Due, Due, Due}},
        {13, {OutsideHours, Due, Due, Due, OutsideHours}},
        {23, {Due, Due, Due, Due, Due}},
        {15, {OutsideHours, Due, Due, Due, OutsideHours}},
        {25, {Due, Due, Due, Due, Due}},
        {18, {OutsideHours, Due, Due, Due, OutsideHours}},
        {28, {Due, Due, Due, Due, Due}},
        {"15", {OutsideHours, Due, Due, Due, OutsideHours}},
        {99, {Due, Due, Due, Due, Due}},
        {"abc", {Failure, Failure, Failure, Failure, Failure}},
    };
    for (const auto& c : cases) {
        for (size_t i = 0; i < times.size(); ++i) {
            SCOPED_TRACE(c.code.dump() + " at " + std::to_string(times[i].first) + ":" +
                         std::to_string(times[i].second));
            const TougaoTime now = local_time(times[i].first, times[i].second);
            const auto [due, lines] = ask(plan_record(c.code), now);
            // The last submission time tells the outcomes apart as much as the flag does: a due
            // tick claims the present moment, while both refusals leave the 30 minutes set by
            // ask(). An unreadable code fails at 7:59 as well, where a bound code would give the
            // working-hours line, so no hour hides the failure.
            switch (c.at[i]) {
            case Due:
                EXPECT_TRUE(due);
                EXPECT_TRUE(lines.empty());
                EXPECT_EQ(run_last_tougao_time(), now);
                break;
            case OutsideHours:
                EXPECT_FALSE(due);
                EXPECT_EQ(lines, std::vector<std::string>{kHoursLine});
                EXPECT_EQ(run_last_tougao_time(), now - 30min);
                break;
            case Failure:
                EXPECT_FALSE(due);
                expect_failure_lines(lines, "tougao_pl");
                EXPECT_EQ(run_last_tougao_time(), now - 30min);
                break;
            }
        }
    }
}

TEST_F(PacingGate, OutsideWorkingHoursNothingElseIsLookedAt)
{
    // The later checks are all set up to refuse too: the attachment is gone and both counters
    // stand at their limits (5 of 5, 10 of 10). The single hours line therefore shows that the
    // hour is decided before them.
    std::filesystem::remove(work_file);
    const auto [due, lines] = ask(plan_record(13), local_time(18, 0), day_limit_record(5, 5, 10, 10));
    EXPECT_FALSE(due);
    EXPECT_EQ(lines, std::vector<std::string>{kHoursLine});
    // The registry was not asked, so the entry of the lost file is still there.
    EXPECT_NE(read_data_file("planfile.json")->find("\"57\""), std::string::npos);
}

// The interval's end is inclusive: for code 15 and a last mail at 10:00:00, 10:04:59 still waits
// and 10:05:00 is due. The refused tick must not move the last time, or the second check, one
// second later, would wait again.
TEST_F(PacingGate, EachCodeWaitsItsIntervalFromTheLastDueTick)
{
    const struct {
        Json code;
        int minutes;
    } cases[] = {{11, 1}, {21, 1}, {12, 2}, {22, 2}, {13, 3}, {23, 3}, {15, 5}, {25, 5}, {18, 8}, {28, 8}, {99, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code.dump());
        const TougaoTime last = local_time(10, 0);
        set_run(plan_record(c.code), Json::array(), day_limit_record(), last);
        const TougaoTime due_at = last + std::chrono::minutes(c.minutes);

        clock.set(due_at - 1s);
        EXPECT_FALSE(is_tougao());
        // Lines of earlier cases may still be listed, so only the newest one, at the front, is
        // compared.
        EXPECT_EQ(host->messages().front(), waiting_line(format_local_time(due_at)));

        clock.set(due_at);
        EXPECT_TRUE(is_tougao());
        EXPECT_EQ(run_last_tougao_time(), due_at);
    }
}

TEST_F(PacingGate, AStartAtTenWithCodeTwelveIsDueAtTwoMinutesPastTen)
{
    // A fresh start counts as the last submission, so the first mail goes out one interval later
    // and not at once.
    set_run(plan_record(12), Json::array(), day_limit_record(), local_time(10, 0, 0));
    const std::string waiting = waiting_line("2025-01-31 10:02:00");

    clock.set(local_time(10, 0, 0));
    EXPECT_FALSE(is_tougao());
    EXPECT_EQ(host->messages(), std::vector<std::string>{waiting});

    // The announced time stays 10:02:00 however late in the interval the gate is asked, as it
    // comes from the last submission and not from the present tick.
    clock.set(local_time(10, 1, 0, 31) + 350ms);
    EXPECT_FALSE(is_tougao());
    EXPECT_EQ(host->messages(), (std::vector<std::string>{waiting, waiting}));

    clock.set(local_time(10, 2, 0) + 420ms);
    EXPECT_TRUE(is_tougao());
    // A due tick writes no line, so the two waiting lines are still all there is.
    EXPECT_EQ(host->messages().size(), 2u);
    // The next interval runs from the due tick, not from the due time.
    EXPECT_EQ(run_last_tougao_time(), local_time(10, 2, 0) + 420ms);
    clock.set(local_time(10, 3, 0));
    EXPECT_FALSE(is_tougao());
    // The interval now ends at 10:04:00.420; the line shows whole seconds only, hence 10:04:00.
    EXPECT_EQ(host->messages().front(), waiting_line("2025-01-31 10:04:00"));
}

// A counter equal to its limit already refuses, and so does one beyond it. The plan's limit is
// checked before the mailbox's, so with both reached only the plan's line appears. A limit of 0
// allows no mail at all: 0 of 0 is refused, not read as unlimited.
TEST_F(PacingGate, DayLimitsAtAndBelowTheirValues)
{
    const std::string mailbox_line =
        "邮箱服务商限制每日最多发送 10 封邮件，author@qq.com 今日发送已达上限，请明天再投稿哦！";
    const struct {
        Json day_limit;
        std::optional<std::string> line;  // nothing: due
    } cases[] = {
        {day_limit_record(5, 5, 10, 10), kPlanLimitLine},  // the mailbox limit is not looked at
        {day_limit_record(6, 5, 0, 10), kPlanLimitLine},  {day_limit_record(4, 5, 10, 10), mailbox_line},
        {day_limit_record(4, 5, 11, 10), mailbox_line},   {day_limit_record(4, 5, 9, 10), std::nullopt},
        {day_limit_record(0, 0, 0, 10), kPlanLimitLine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.day_limit.dump());
        const auto [due, lines] = ask(plan_record(12), local_time(10, 0), c.day_limit);
        EXPECT_EQ(due, !c.line.has_value());
        if (c.line) {
            EXPECT_EQ(lines, std::vector<std::string>{*c.line});
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

TEST_F(PacingGate, AMissingAttachmentIsForgottenAndReportedOnEveryTick)
{
    std::filesystem::remove(work_file);
    const TougaoTime now = local_time(10, 0);

    // The first tick finds an entry whose file is gone and drops it, leaving the registry as "{}".
    // The second finds no entry, which leaves its own debug line, yet the user is told the same
    // thing both times.
    auto [due, lines] = ask(plan_record(12), now);
    EXPECT_FALSE(due);
    EXPECT_EQ(lines, std::vector<std::string>{kMissingLine});
    EXPECT_EQ(read_data_file("planfile.json"), "{}");

    std::tie(due, lines) = ask(plan_record(12), now);
    EXPECT_FALSE(due);
    EXPECT_EQ(lines, std::vector<std::string>{kMissingLine});
    EXPECT_TRUE(log.has("DEBUG", "未找到计划 57 的文件路径"));
}

// Each case breaks one part of the run state, and the error must name the member at fault where
// there is one. A counter sent as the text "1" is refused rather than converted. None of these
// failures may use up the interval, so the last submission time stays where ask() put it.
TEST_F(PacingGate, ARunStateItCannotReadGivesTheFailureLines)
{
    Json no_code = plan_record();
    no_code.erase("tougao_pl");
    Json no_name = plan_record();
    no_name.erase("works_name");
    Json no_count = day_limit_record();
    no_count.erase("email_day_tougaos");
    Json counter_as_text = day_limit_record();
    counter_as_text["plan_day_tougaos"] = "1";
    const struct {
        const char* what;
        Json plan;
        Json day_limit;
        std::string error_part;
    } cases[] = {
        {"code with a fraction", plan_record(15.5), day_limit_record(), "tougao_pl"},
        {"no code", no_code, day_limit_record(), "tougao_pl"},
        {"no work name", no_name, day_limit_record(), "works_name"},
        {"no mailbox counter", plan_record(12), no_count, "email_day_tougaos"},
        {"counter as text", plan_record(12), counter_as_text, "plan_day_tougaos"},
        {"no day limit at all", plan_record(12), nullptr, ""},
        {"no plan at all (no start yet)", nullptr, day_limit_record(), "cannot use at() with null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TougaoTime now = local_time(10, 0);
        const auto [due, lines] = ask(c.plan, now, c.day_limit);
        EXPECT_FALSE(due);
        expect_failure_lines(lines, c.error_part);
        EXPECT_EQ(run_last_tougao_time(), now - 30min);
    }
}

// No set_run() comes first here. The gate must answer false instead of throwing to its caller, and
// leave exactly one error in the log.
TEST_F(PacingGate, AnEmptyRunStateGivesTheFailureLinesOnlyInTheDiagnosticLog)
{
    // Before any start there is no window to write to.
    EXPECT_FALSE(is_tougao());
    EXPECT_TRUE(host->messages().empty());
    ASSERT_EQ(log.messages("ERROR").size(), 1u);
    EXPECT_EQ(log.messages("ERROR")[0].rfind("判断是否要投稿出现问题：", 0), 0u);
}

// ---- days, clocks and work files over a long run ------------------------------

namespace {

// A run of five editors mailed tick by tick with the fake sender, the clock
// set by the test.
class LongRunGate : public PacingGate {
protected:
    LongRunGate() { use_fake_sender(); }

    // Each case mails the same editors afresh, not as second mails the ledger would stop.
    void start(const Json& plan, const Json& day_limit, TougaoTime at)
    {
        write_data_file(kSentLedgerFile, "[]");  // empty, not gone: a ledger gone beside an outbox is damaged
        clock.set(at);
        Json channels = Json::array();
        // Each editor has an address of their own. The list has to outlast the mails a case
        // expects, or an empty list could be mistaken for a reached limit.
        for (int id = 301; id <= 305; ++id)
            channels.push_back(channel_record(id, "编辑", 1, std::to_string(id) + "@163.com"));
        // Ten minutes back exceeds the intervals used with this fixture (1 minute for code 11, 3
        // for code 13), so the tick at the start time itself is already due.
        set_run(plan, channels, day_limit, at - 10min);
    }

    // One tick at `at`: the gate and, when due, the turn. True when a mail went out.
    bool tick(TougaoTime at)
    {
        clock.set(at);
        // Compares the sender's count before and after, so a tick the gate lets through without a
        // mail leaving is still reported as false.
        const size_t before = sender.sent().size();
        if (is_tougao()) send_email_manager();
        return sender.sent().size() > before;
    }
};

TougaoTime february_first(int hour, int minute, int second = 0)
{
    return local_date_time(2025, 2, 1, hour, minute, second);
}

}  // namespace

// Both counters must restart at midnight, whichever of them stopped the run, and the run must
// continue without a new start. Five editors and a limit of 2 give two mails on the first day and
// two on the next, with one editor left over, so the last refusal comes from the limit and not
// from an empty list.
TEST_F(LongRunGate, TheNextDayStartsBothDayCountersAgainAndTheRunGoesOn)
{
    const std::string new_day = "新的一天开始了，《春天的故事》今日投稿数已清零，继续投稿...";
    const std::vector<TougaoTime> after_midnight{february_first(0, 0, 30), february_first(0, 4, 30),
                                                 february_first(0, 8, 30)};
    // Code 13 may not send at 00:00:30 although the new day has begun; its two mails wait for
    // 08:00:30 and 08:04:30.
    const std::vector<TougaoTime> into_working_hours{february_first(0, 0, 30), february_first(8, 0, 30),
                                                     february_first(8, 4, 30), february_first(8, 8, 30)};
    const struct {
        const char* what;
        Json plan;
        Json day_limit;
        std::vector<TougaoTime> ticks;  // after midnight
        std::vector<bool> mailed;
    } cases[] = {
        {"the plan's limit", plan_record(11), day_limit_record(0, 2, 0, 10), after_midnight, {true, true, false}},
        {"the mailbox's limit", plan_record(11), day_limit_record(0, 10, 0, 2), after_midnight, {true, true, false}},
        {"a working-hours code",
         plan_record(13),
         day_limit_record(0, 2, 0, 10),
         into_working_hours,
         {false, true, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new host per case empties the line list, which the count of new-day lines below
        // depends on.
        host = std::make_shared<RecordingTougaoHost>(journal);
        start(c.plan, c.day_limit, local_time(17, 50));
        std::vector<bool> mailed;
        // Four minutes between ticks outlast either code's interval, so the third tick is stopped
        // by the limit and not by waiting.
        for (int minute : {50, 54, 58}) mailed.push_back(tick(local_time(17, minute)));
        EXPECT_EQ(mailed, (std::vector<bool>{true, true, false})) << "two mails, then the limit";
        EXPECT_FALSE(tick(local_time(23, 59, 50)));

        mailed.clear();
        for (const TougaoTime at : c.ticks) mailed.push_back(tick(at));
        EXPECT_EQ(mailed, c.mailed) << "two more after midnight, then the limit again";
        const Json counters = run_day_limit();
        // Four mails went out in all, yet each counter shows 2: they were set back to zero and
        // then counted the new day's mails.
        EXPECT_EQ(counters["plan_day_tougaos"], 2);
        EXPECT_EQ(counters["email_day_tougaos"], 2);
        const auto messages = host->messages();
        // Several ticks fall on the new day, but the restart is announced once.
        EXPECT_EQ(std::count(messages.begin(), messages.end(), new_day), 1);
        EXPECT_NE(messages.front().find("今日"), std::string::npos) << messages.front();
    }
}

namespace {

// A long run whose machine clock is stepped while time passes as it does:
// the test says the true time and how far off the clock shows it.
class SteppedClockRun : public LongRunGate {
protected:
    // Two clocks are kept apart: the fixture's clock is the wall time the machine shows, while
    // elapsed_clock runs on truth_ and so never jumps when the wall clock is stepped. The gate can
    // compare the two to notice a step.
    SteppedClockRun()
    {
        change_environment([this](Environment& e) {
            e.elapsed_clock = [this] {
                std::lock_guard lock(mutex_);
                return truth_.time_since_epoch();
            };
        });
    }

    // One tick at the true time `truth` with the clock `off` from it. True
    // when a mail went out; each is counted under its true local date.
    bool tick_at(TougaoTime truth, std::chrono::hours off = 0h)
    {
        {
            // The lock ends with this block, before tick() is called: elapsed_clock takes the same
            // mutex, and std::mutex cannot be locked twice by one thread.
            std::lock_guard lock(mutex_);
            truth_ = truth;
        }
        const bool mailed = tick(truth + off);
        // Counted by the true date, not the shown one. A mail at 21:00 on the 29th with the clock
        // 8 hours ahead shows 05:00 on the 30th but counts for the 29th.
        if (mailed) ++mails_on_[local_date(truth)];
        return mailed;
    }

    // Ticks every four minutes from `from` to `to` (true times), the clock `off`.
    void run_through(TougaoTime from, TougaoTime to, std::chrono::hours off = 0h)
    {
        for (TougaoTime at = from; at <= to; at += 4min) tick_at(at, off);
    }

    // Takes a day of January 2025 and goes through noon of that day to build the same date key
    // that tick_at() uses. A day without mails has no entry and gives 0.
    int mails_on(int day) const
    {
        const auto it = mails_on_.find(local_date(local_time(12, 0, 0, day)));
        return it == mails_on_.end() ? 0 : it->second;
    }

    std::mutex mutex_;
    TougaoTime truth_ = local_time(10, 0);
    std::map<std::string, int> mails_on_;
};

}  // namespace

// The day limit must hold per true date whatever the machine shows. A step forward must not open a
// new day early, and a step back must not give a day already used up a second allowance: at 00:30
// on the 30th, 8 hours behind shows 16:30 on the 29th.
TEST_F(SteppedClockRun, AClockStepNeverLetsMoreThanADaysLimitOutWithinOneTrueDate)
{
    // A day limit of 2, five editors (each case starts the same run afresh),
    // a mail due every minute; the run starts at 17:50 on the 29th.
    const struct {
        const char* what;
        std::chrono::hours off;
        std::optional<TougaoTime> step_at;    // true time the clock goes off
        std::optional<TougaoTime> put_right;  // true time it is right again
    } cases[] = {
        {"8 h ahead over midnight, put right the same evening", 8h, local_time(20, 0, 0, 29), local_time(21, 0, 0, 29)},
        {"8 h ahead over midnight, put right the next morning", 8h, local_time(20, 0, 0, 29), local_time(10, 0, 0, 30)},
        {"8 h ahead over midnight and never put right", 8h, local_time(20, 0, 0, 29), std::nullopt},
        {"48 h ahead", 48h, local_time(20, 0, 0, 29), local_time(12, 0, 0, 30)},
        {"8 h behind just after midnight", -8h, local_time(0, 30, 0, 30), local_time(9, 0, 0, 30)},
        {"30 h behind", -30h, local_time(3, 0, 0, 30), local_time(20, 0, 0, 30)},
        {"8 h ahead within the day, no midnight crossed", 8h, local_time(10, 0, 0, 30), local_time(14, 0, 0, 30)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host = std::make_shared<RecordingTougaoHost>(journal);
        mails_on_.clear();
        {
            std::lock_guard lock(mutex_);
            truth_ = local_time(17, 50, 0, 29);
        }
        start(plan_record(11), day_limit_record(0, 2, 0, 10), local_time(17, 50, 0, 29));
        // From the start to 20:00 on the 31st, a tick every four minutes; the
        // clock is off between the step and its correction.
        for (TougaoTime at = local_time(17, 50, 0, 29); at <= local_time(20, 0, 0, 31); at += 4min) {
            // The clock is off from step_at up to, but not including, put_right, and to the end
            // when there is none. Ticks fall on 17:50 plus multiples of four minutes, so a step at
            // 20:00 first shows at 20:02, as 04:02 on the 30th.
            const bool off = c.step_at && at >= *c.step_at && (!c.put_right || at < *c.put_right);
            tick_at(at, off ? c.off : 0h);
        }
        for (int day : {29, 30, 31}) EXPECT_LE(mails_on(day), 2) << "day " << day;
        EXPECT_EQ(mails_on(29), 2) << "the day the run began";
        // The ticks stop at 20:00 on the 31st, so these three dates hold all mails of the case.
        // Five in total means that guarding the limit did not stall the run.
        EXPECT_EQ(mails_on(29) + mails_on(30) + mails_on(31), 5) << "the run carries on until every editor is mailed";
        // A clock put right leaves the split 2, 2 and 1. One that stays wrong is held only to the
        // limit and the total, as its days may begin at another true hour.
        if (c.put_right) {
            EXPECT_EQ(mails_on(30), 2) << "the first full day after the clock was put right";
        }
    }
}

TEST_F(SteppedClockRun, TheNextTrueDateCarriesOnAtItsMidnightWhenTheClockIsRight)
{
    start(plan_record(11), day_limit_record(0, 2, 0, 10), local_time(17, 50, 0, 29));
    run_through(local_time(17, 50, 0, 29), local_time(19, 58, 0, 29));
    ASSERT_EQ(mails_on(29), 2);
    // Stepped 8 h ahead at 20:00: the clock shows the 30th, the true date is
    // still the 29th, whose limit is reached.
    run_through(local_time(20, 0, 0, 29), local_time(23, 56, 0, 29), 8h);
    EXPECT_EQ(mails_on(29), 2);
    // Put right at 23:58; the true midnight starts the 30th.
    EXPECT_FALSE(tick_at(local_time(23, 58, 0, 29)));
    EXPECT_TRUE(tick_at(local_time(0, 2, 0, 30)));
    EXPECT_TRUE(tick_at(local_time(0, 6, 0, 30)));
    EXPECT_FALSE(tick_at(local_time(0, 10, 0, 30)));
}

// Measured from the stored 16:00, the next mail would be due at 16:02, six hours away on the
// corrected clock. The gate instead waits one interval from the corrected time: 10:00 plus 2
// minutes.
TEST_F(PacingGate, AClockSteppedBackSixHoursCostsAtMostOneInterval)
{
    clock.set(local_time(16, 0));
    set_run(plan_record(12), Json::array({channel_record(301)}), day_limit_record(), local_time(16, 0));
    // The network's time corrects a clock six hours fast.
    clock.set(local_time(10, 0));
    EXPECT_FALSE(is_tougao());
    EXPECT_EQ(host->messages().front(), waiting_line("2025-01-31 10:02:00"));
    clock.set(local_time(10, 2));
    EXPECT_TRUE(is_tougao());
    EXPECT_EQ(run_last_tougao_time(), local_time(10, 2));
}

TEST_F(PacingGate, AWorkFileSwappedForALinkIsWaitedForAndToldOnce)
{
    // The link leads to a file that exists, so a plain existence check would let it through; the
    // gate still treats it as a missing attachment.
    const std::filesystem::path link = std::filesystem::path(work_file).parent_path() / "链接.docx";
    std::filesystem::create_symlink(work_file, link);
    update_plan_file_path(nullptr, kPlanId, link.string());

    auto [due, lines] = ask(plan_record(12), local_time(10, 0));
    EXPECT_FALSE(due);
    EXPECT_EQ(lines, std::vector<std::string>{kMissingLine});
    std::tie(due, lines) = ask(plan_record(12), local_time(10, 1));
    EXPECT_FALSE(due);
    // The registry keeps the path: the file is there, only not as the send reads it.
    EXPECT_FALSE(get_plan_file_path(kPlanId).empty());

    // Once the registry names the plain file again the gate opens, so the refusals above were due
    // to the link alone.
    update_plan_file_path(nullptr, kPlanId, work_file);
    std::tie(due, lines) = ask(plan_record(12), local_time(10, 2));
    EXPECT_TRUE(due);
}
