// Whole runs of three editors through a mailbox's bad days: a code revoked
// mid-run, a mail server down for a while, the provider's daily cap, a
// final "." that gets no answer. Real worker, real SMTP test server, the
// fake service; each editor is mailed at most once, and every editor whose
// mail was not refused for the editor's own sake is mailed in the end.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>

#include "api/tougao_api/engine/mail_sender.h"
#include "api/tougao_api/engine/pacing_gate.h"
#include "api/tougao_api/engine/run_start.h"
#include "api/tougao_api/engine/stop_sold.h"
#include "api/tougao_api/engine/submission_turn.h"
#include "api/tougao_api/engine/worker.h"
#include "api/tougao_api/records/sent_ledger.h"
#include "api/tougao_api/run/turn_checkpoints.h"
#include "engine_test_fixture.h"
#include "services/tougao_service/plan_file_registry.h"
#include "support/save_failures.h"
#include "support/scoped_engine.h"
#include "support/small_tmpfs.h"
#include "support/test_certificates.h"
#include "utils/fileUtils/atomic_file.h"

using namespace std::chrono_literals;
using namespace engine_test;

namespace {

const Json kZhang = channel_record(301, "张编辑", 1, "zhang@163.com", "起点中文网");
const Json kLi = channel_record(302, "李编辑", 1, "li@163.com", "晋江文学城");
const Json kWang = channel_record(303, "王编辑", nullptr, "wang@163.com", "豆瓣阅读");

std::map<std::string, int> mails_per_editor(const SmtpTestServer& server)
{
    std::map<std::string, int> count;
    for (const ReceivedMail& mail : server.messages()) {
        for (const std::string& to : mail.rcpt_tos) ++count[to];
    }
    return count;
}

class MailboxBadDays : public EngineTest {
protected:
    MailboxBadDays()
    {
        // Slow enough that the test can change the mail server between two ticks.
        set_worker_period(100ms);
        service.set_json_reply(kPlanStatusPath, {{"code", 200}, {"msg", "success"}});
    }

    void route_to(const SmtpRoute& route)
    {
        route_.reset();
        route_.emplace(route);
    }
    // A port nobody listens on: the server is down.
    static SmtpRoute server_down() { return {"127.0.0.1", 1, test_certificates().ca_cert, 2s}; }

    // Every reading of the clock an hour and a minute after the one before:
    // each tick is due, whatever back-off came before it.
    void every_tick_due()
    {
        set_clock([this] {
            std::lock_guard lock(clock_mutex_);
            now_ += 61min;
            return now_;
        });
    }

    void start(const Json& channels)
    {
        accept_start(plan_record(12), channels, day_limit_record(0, 20, 0, 20));
        start_tougao_api(host, {{kCid, kSender, kAuthCode}, "57", work_file});
    }

    bool wait_for(const std::string& event, size_t count = 1)
    {
        return journal.wait_until([&] { return journal.count(event) >= count; }, 60s);
    }

    void stop()
    {
        stop_send_email_task();
        ASSERT_TRUE(wait_until_no_worker(30s));
    }

    std::mutex clock_mutex_;
    TougaoTime now_ = local_time(10, 0);
    std::optional<ScopedSmtpRoute> route_;
};

}  // namespace

TEST_F(MailboxBadDays, ACodeRevokedMidRunStopsTheRunAfterOneLoginAndTheRestAreMailedAfterANewStart)
{
    SmtpTestServer good;
    SmtpServerOptions revoked_options;
    revoked_options.auth_refusals[kSender] = "535 Error: authentication failed";
    SmtpTestServer revoked(revoked_options);
    every_tick_due();
    route_to(good.route(5s));

    start(Json::array({kZhang, kLi, kWang}));
    ASSERT_TRUE(wait_for("activity:《春天的故事》投稿成功*"));
    route_to(revoked.route(5s));
    ASSERT_TRUE(journal.wait_until([&] { return !host->author_pauses().empty(); }, 60s));
    // Ticks go on in the recording window, which does not pause the worker.
    ASSERT_TRUE(wait_for("activity:《春天的故事》投稿已暂停，等待您处理*", 3));
    stop();

    EXPECT_EQ(revoked.connections(), 1) << "one login, not one per editor";
    EXPECT_EQ(run_channels(), Json::array({kLi, kWang}));
    EXPECT_EQ(host->author_pauses().size(), 1u);
    EXPECT_EQ(journal.count("activity:《春天的故事》投稿失败*"), 0u);
    EXPECT_EQ(journal.count("activity:恭喜您*"), 0u);

    // A new code, a new start: the service lists the two editors still to mail.
    route_to(good.route(5s));
    start(Json::array({kLi, kWang}));
    ASSERT_TRUE(journal.wait_until([&] { return !host->stop_handovers().empty(); }, 60s));
    stop();
    EXPECT_EQ(mails_per_editor(good),
              (std::map<std::string, int>{{"zhang@163.com", 1}, {"li@163.com", 1}, {"wang@163.com", 1}}));
}

TEST_F(MailboxBadDays, AServerDownForTwoDueTicksCostsNoEditor)
{
    SmtpTestServer good;
    every_tick_due();
    route_to(server_down());

    start(Json::array({kZhang, kLi, kWang}));
    ASSERT_TRUE(wait_for("activity:《春天的故事》投稿暂未成功*", 2));
    route_to(good.route(5s));
    ASSERT_TRUE(journal.wait_until([&] { return !host->stop_handovers().empty(); }, 60s));
    stop();

    EXPECT_EQ(mails_per_editor(good),
              (std::map<std::string, int>{{"zhang@163.com", 1}, {"li@163.com", 1}, {"wang@163.com", 1}}));
    EXPECT_EQ(journal.count("activity:《春天的故事》投稿失败*"), 0u);
    EXPECT_TRUE(host->author_pauses().empty());
    EXPECT_EQ(service.requests_to(kSendRecordPath).size(), 3u);
}

TEST_F(MailboxBadDays, TheProvidersDailyCapWaitsForTheNextLocalDay)
{
    SmtpTestServer good;
    SmtpServerOptions capped_options;
    capped_options.data_end_replies["zhang@163.com"] =
        "554 MI:STC 163 smtp3,GdxpCgCXvj0bQY9mIc9yAw--.2790S2 1736331035";
    SmtpTestServer capped(capped_options);
    route_to(capped.route(5s));
    clock.set(local_time(10, 0));

    start(Json::array({kZhang, kLi, kWang}));
    ASSERT_TRUE(wait_for("activity:======下次投稿时间*"));
    clock.set(local_time(10, 2));
    ASSERT_TRUE(wait_for("activity:邮箱服务商今日不再允许*"));
    route_to(good.route(5s));
    clock.set(local_time(23, 59, 30));
    const size_t waits = journal.count("activity:邮箱服务商今日不再允许*");
    ASSERT_TRUE(wait_for("activity:邮箱服务商今日不再允许*", waits + 2));
    EXPECT_TRUE(good.messages().empty());

    clock.set(local_date_time(2025, 2, 1, 0, 0, 30));
    ASSERT_TRUE(wait_for("activity:新的一天开始了*"));
    ASSERT_TRUE(wait_for("activity:《春天的故事》投稿成功*"));
    clock.set(local_date_time(2025, 2, 1, 0, 3, 0));
    ASSERT_TRUE(wait_for("activity:《春天的故事》投稿成功*", 2));
    stop();

    EXPECT_EQ(mails_per_editor(good), (std::map<std::string, int>{{"zhang@163.com", 1}, {"li@163.com", 1}}));
    EXPECT_TRUE(capped.messages().empty());
    EXPECT_EQ(host->author_notices().size(), 1u);  // told once, outside the window
}

TEST_F(MailboxBadDays, AFinalDotWithoutAnswerIsNeverFollowedByASecondMail)
{
    SmtpServerOptions options;
    options.data_end_replies["zhang@163.com"] = "CLOSE";  // QQ hangs up after taking a mail
    SmtpTestServer server(options);
    every_tick_due();
    route_to(server.route(5s));

    start(Json::array({kZhang, kLi, kWang}));
    ASSERT_TRUE(journal.wait_until([&] { return !host->stop_handovers().empty(); }, 60s));
    stop();
    EXPECT_EQ(journal.count("activity:《春天的故事》投递结果未知*"), 1u);
    EXPECT_EQ(journal.count("activity:本次投稿共成功投递 2 位编辑，失败 0 位，跳过 0 位，结果未知 1 位"), 1u);

    // The service never heard of it and lists that editor again.
    start(Json::array({kZhang}));
    ASSERT_TRUE(journal.wait_until([&] { return host->stop_handovers().size() >= 2; }, 60s));
    stop();

    EXPECT_EQ(mails_per_editor(server),
              (std::map<std::string, int>{{"zhang@163.com", 1}, {"li@163.com", 1}, {"wang@163.com", 1}}));
    EXPECT_EQ(journal.count("activity:《春天的故事》上次投递该编辑的结果未知*"), 1u);
    for (const Json& record : posted(kSendRecordPath)) EXPECT_NE(record["channelid"], 301);
}

// ---- a data directory that fills up --------------------------------------------

namespace {

// The data directory on a small memory file system the test fills up (as
// root, as in CI); where it cannot be mounted, every save fails with ENOSPC
// through the store's seam instead.
class FullDataDirectory : public MailboxBadDays {
protected:
    FullDataDirectory() : disk_(data_home_.root(), 256 * 1024)
    {
        if (!disk_.mounted()) std::cout << "[ seam ] no tmpfs (" << disk_.error() << "): saves fail through the seam\n";
        // The folder the fixture registered the work file in is under the mount now.
        update_plan_file_path(nullptr, kPlanId, work_file);
    }
    void fill_up()
    {
        if (disk_.mounted()) {
            disk_.fill_to_the_brim();
        } else {
            full_seam_.emplace(saves_failing_at(SaveStep::Write, ENOSPC));
        }
    }
    void make_room()
    {
        if (disk_.mounted()) {
            std::filesystem::remove(data_home_.root() / "filler");
        } else {
            full_seam_.reset();
        }
    }

    SmallTmpfs disk_;
    std::optional<ScopedEnvironment> full_seam_;
};

}  // namespace

TEST_F(FullDataDirectory, ADirectoryThatFillsUpAfterTheFirstMailStopsTheRunAndNoEditorIsMailedTwice)
{
    SmtpTestServer server;
    every_tick_due();
    route_to(server.route(5s));

    // A line of the ledger's journal takes no new block while the journal's
    // last one has room, so the run goes on after the fill until a save
    // needs one: enough editors that one does.
    Json editors = Json::array({kZhang, kLi, kWang});
    for (int id = 304; id < 316; ++id) {
        editors.push_back(channel_record(id, "编辑", 1, "editor" + std::to_string(id) + "@163.com"));
    }
    start(editors);
    ASSERT_TRUE(wait_for("activity:《春天的故事》投稿成功*"));
    fill_up();
    ASSERT_TRUE(journal.wait_until([&] { return !host->author_pauses().empty(); }, 60s));
    stop();
    EXPECT_NE(host->author_pauses()[0].second.find("投稿记录无法保存"), std::string::npos);
    // Every editor mailed before the pause once; the one whose mail met the
    // full disk still waits, as do those after it.
    const Json waiting = run_channels();
    ASSERT_FALSE(waiting.empty());
    const std::map<std::string, int> before = mails_per_editor(server);
    for (const auto& [address, mails] : before) EXPECT_EQ(mails, 1) << address;
    EXPECT_EQ(before.size() + waiting.size(), editors.size());

    make_room();
    start(waiting);
    ASSERT_TRUE(journal.wait_until([&] { return !host->stop_handovers().empty(); }, 60s));
    stop();
    const std::map<std::string, int> after = mails_per_editor(server);
    EXPECT_EQ(after.size(), editors.size());
    for (const auto& [address, mails] : after) EXPECT_EQ(mails, 1) << address;
    EXPECT_EQ(ledger_on_disk().size(), editors.size());
}

TEST_F(FullDataDirectory, ASaveThatFailsAfterTheServerTookTheMailStopsTheRunAndIsMadeUpForLater)
{
    SmtpTestServer server;
    route_to(server.route(5s));
    // The disk fills up between the in-flight entry and the server's 250.
    std::optional<ScopedEnvironment> hook;
    hook.emplace([this](Environment& e) {
        e.turn_checkpoint = [this](TurnCheckpoint point) {
            if (point == TurnCheckpoint::MailInFlight) fill_up();
        };
    });
    set_run(plan_record(12), Json::array({kZhang, kLi}), day_limit_record(), local_time(9, 0));
    ASSERT_TRUE(is_tougao());
    send_email_manager();
    hook.reset();

    EXPECT_EQ(mails_per_editor(server), (std::map<std::string, int>{{"zhang@163.com", 1}}));
    ASSERT_EQ(host->author_pauses().size(), 1u);
    EXPECT_NE(host->author_pauses()[0].second.find("投稿记录无法保存（"), std::string::npos);
    // The record went to the service directly, once.
    EXPECT_EQ(posted(kSendRecordPath).size(), 1u);
    // On disk the mail stands as in flight, which already keeps Zhang from a second mail.
    Json ledger = ledger_on_disk();
    ASSERT_EQ(ledger.size(), 1u);
    EXPECT_EQ(ledger[0]["state"], "in_flight");
    // Held for the author: no further editor while the ledger cannot be written.
    clock.advance(5min);
    EXPECT_FALSE(is_tougao());

    // Room again: the next tick writes what was kept in memory.
    make_room();
    set_run(plan_record(12), Json::array({kLi}), day_limit_record(), local_time(9, 0));
    clock.advance(5min);
    ASSERT_TRUE(is_tougao());
    send_email_manager();
    ledger = ledger_on_disk();
    ASSERT_EQ(ledger.size(), 2u);
    EXPECT_EQ(ledger[0]["state"], "sent");
    EXPECT_EQ(ledger[1]["state"], "sent");
    EXPECT_EQ(mails_per_editor(server), (std::map<std::string, int>{{"zhang@163.com", 1}, {"li@163.com", 1}}));
}
