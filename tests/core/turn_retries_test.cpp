// How a run comes back to an editor whose mail was not taken: the streak of
// temporary failures that an accepted mail ends, and the editor who takes no
// mail for a while ("editor later"), tried again at most twice, two hours
// apart and after every other due editor, also when it is the last one.
#include <gtest/gtest.h>

#include <algorithm>

#include "api/tougao_api/engine/pacing_gate.h"
#include "api/tougao_api/engine/submission_turn.h"
#include "api/tougao_api/engine/turn_failures.h"
#include "engine_test_fixture.h"

using namespace std::chrono_literals;
using namespace engine_test;

namespace {

const std::string kCompletion = "恭喜您，《春天的故事》投稿已经完成，祝您顺利过稿~";

MailSendReport accepted() { return {{true, "成功"}, {}, {}}; }

MailSendReport blip()
{
    return {{false, "邮件服务器 SMTP 错误，421 4.7.0 try again later"}, {MailFailureClass::Temporary, {}, {}}, {}};
}

MailSendReport busy_editor()
{
    return {{false, "邮件服务器 SMTP 错误，450 4.2.1 mailbox temporarily busy"},
            {MailFailureClass::EditorLater, {}, {}},
            {}};
}

Json editors(int count)
{
    Json channels = Json::array();
    for (int id = 301; id < 301 + count; ++id) {
        channels.push_back(channel_record(id, "编辑" + std::to_string(id), 1, std::to_string(id) + "@163.com"));
    }
    return channels;
}

class TurnRetries : public EngineTest {
protected:
    TurnRetries() { use_fake_sender(); }

    void start(const Json& channels, TougaoTime at)
    {
        clock.set(at);
        // Code 11: a mail due every minute; limits no test here reaches.
        set_run(plan_record(11), channels, day_limit_record(0, 100, 0, 100), at - 10min);
    }

    // One tick at `at` with the sender answering `report`: the gate and, when
    // due, the turn. The address mailed, or the empty text.
    std::string tick(TougaoTime at, const MailSendReport& report = accepted())
    {
        clock.set(at);
        sender.set_report(report);
        const size_t before = sender.sent().size();
        if (is_tougao()) send_email_manager();
        const auto sent = sender.sent();
        return sent.size() > before ? sent.back().r_email : std::string();
    }

    size_t lines_with(const std::string& part) const
    {
        const auto lines = host->messages();
        return static_cast<size_t>(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != l.npos; }));
    }
};

}  // namespace

TEST_F(TurnRetries, AnAcceptedMailEndsTheStreakOfTemporaryFailures)
{
    start(editors(10), local_time(9, 0));
    // Five blips, each followed by an accepted mail, hours apart: each is the
    // first of its streak, so each waits the shortest back-off and none pauses.
    TougaoTime at = local_time(9, 0);
    for (int blips = 1; blips <= 5; ++blips) {
        SCOPED_TRACE(blips);
        const std::string editor = std::to_string(300 + blips) + "@163.com";
        EXPECT_EQ(tick(at, blip()), editor);
        ASSERT_FALSE(host->messages().empty());
        EXPECT_NE(host->messages().front().find("将于 " + format_local_time(at + 2min) + " 后重新投递给该编辑"),
                  std::string::npos)
            << host->messages().front();
        at += 3h;
        EXPECT_EQ(tick(at), editor) << "tried again and taken";
        at += 3h;
    }
    EXPECT_TRUE(host->author_pauses().empty()) << "blips hours apart never pause the run";
    EXPECT_EQ(lines_with("连续"), 0u);
}

TEST_F(TurnRetries, ThreeBlipsInARowStillGrowTheBackOff)
{
    start(editors(2), local_time(9, 0));
    const std::vector<std::chrono::minutes> back_offs{2min, 10min, 30min};
    TougaoTime at = local_time(9, 0);
    for (const auto back_off : back_offs) {
        SCOPED_TRACE(back_off.count());
        EXPECT_EQ(tick(at, blip()), "301@163.com");
        EXPECT_NE(host->messages().front().find("将于 " + format_local_time(at + back_off) + " 后重新投递给该编辑"),
                  std::string::npos)
            << host->messages().front();
        at += back_off;
    }
}

TEST_F(TurnRetries, TheLastEditorTakingNoMailIsTriedTwiceMoreTwoHoursApartThenDropped)
{
    start(editors(1), local_time(9, 0));
    EXPECT_EQ(tick(local_time(9, 0), busy_editor()), "301@163.com");
    EXPECT_NE(host->messages().front().find("2025-01-31 11:00:00 之后再试（第1次，最多2次）"), std::string::npos)
        << host->messages().front();

    // While it waits nobody is mailed and the run claims no completion.
    for (const TougaoTime at : {local_time(9, 1), local_time(10, 0), local_time(10, 58)}) {
        EXPECT_EQ(tick(at, busy_editor()), "") << format_local_time(at);
    }
    EXPECT_EQ(
        host->messages().front(),
        "《春天的故事》还有 1 位编辑的邮箱暂时无法接收邮件，暂不投递，将于 2025-01-31 11:00:00 之后再试，请耐心等待...");
    EXPECT_EQ(run_channels().size(), 1u);

    EXPECT_EQ(tick(local_time(11, 0), busy_editor()), "301@163.com");
    EXPECT_NE(host->messages().front().find("2025-01-31 13:00:00 之后再试（第2次，最多2次）"), std::string::npos)
        << host->messages().front();
    EXPECT_EQ(tick(local_time(12, 30), busy_editor()), "");
    EXPECT_EQ(tick(local_time(13, 0), busy_editor()), "301@163.com");
    EXPECT_EQ(host->messages().front().rfind("《春天的故事》投稿失败，平台：起点中文网，编辑：编辑301", 0), 0u)
        << host->messages().front();
    EXPECT_EQ(run_channels(), Json::array());
    EXPECT_EQ(lines_with(kCompletion), 0u);

    EXPECT_EQ(tick(local_time(13, 1)), "");
    EXPECT_EQ(lines_with(kCompletion), 1u);
    EXPECT_EQ(sender.sent().size(), 3u) << "the first try and two more";
}

TEST_F(TurnRetries, AnEditorTakingNoMailComesAfterEveryOtherDueEditor)
{
    start(editors(3), local_time(9, 0));
    EXPECT_EQ(tick(local_time(9, 0), busy_editor()), "301@163.com");
    EXPECT_EQ(tick(local_time(9, 1)), "302@163.com");
    EXPECT_EQ(tick(local_time(9, 2)), "303@163.com");
    EXPECT_EQ(tick(local_time(9, 3)), "") << "only the put-off editor is left, and it waits";
    EXPECT_EQ(tick(local_time(11, 0)), "301@163.com");
    EXPECT_EQ(run_channels(), Json::array());
    EXPECT_EQ(tick(local_time(11, 1)), "");
    EXPECT_EQ(lines_with(kCompletion), 1u);
}

TEST_F(TurnRetries, AClockSteppedBackNeverMakesAnEditorWaitLongerThanTwoHours)
{
    // The time really passed knows nothing of the clock's error: it runs
    // as the true time, a day behind the wall clock while that is fast.
    change_environment([this](Environment& e) {
        e.elapsed_clock = [this] {
            TougaoTime wall = clock.now();
            if (wall >= local_time(0, 0, 0, 30)) wall -= std::chrono::hours(24);
            return std::chrono::duration_cast<std::chrono::nanoseconds>(wall.time_since_epoch());
        };
    });
    start(editors(1), local_time(9, 0, 0, 30));
    EXPECT_EQ(tick(local_time(9, 0, 0, 30), busy_editor()), "301@163.com");
    // A clock a day fast is put right: the wait is two hours from now, not a day.
    EXPECT_EQ(tick(local_time(9, 0, 0, 29)), "") << "the gate's interval";
    EXPECT_EQ(tick(local_time(9, 1, 0, 29)), "") << "the editor's wait";
    EXPECT_EQ(tick(local_time(11, 0, 0, 29)), "");
    EXPECT_EQ(tick(local_time(11, 1, 0, 29)), "301@163.com");
}
