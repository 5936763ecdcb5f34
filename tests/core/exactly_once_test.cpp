// Each editor of a plan gets the work once, whatever fails: the process is
// killed at every step of a turn, the service never records a mail, the user
// pauses and starts again while a mail is still going out. Every case runs
// the real sender against the real SMTP test server and counts, on that
// server, the mails each editor received.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <thread>

#include "api/tougao_api/engine/mail_sender.h"
#include "api/tougao_api/engine/pacing_gate.h"
#include "api/tougao_api/engine/run_start.h"
#include "api/tougao_api/engine/stop_sold.h"
#include "api/tougao_api/engine/submission_turn.h"
#include "api/tougao_api/engine/worker.h"
#include "api/tougao_api/records/send_record_outbox.h"
#include "api/tougao_api/records/sent_ledger.h"
#include "api/tougao_api/run/turn_checkpoints.h"
#include "engine_test_fixture.h"
#include "support/child_process.h"
#include "support/save_failures.h"
#include "support/test_certificates.h"

using namespace std::chrono_literals;
using namespace engine_test;

namespace {

const Json kZhang = channel_record(301, "张编辑", 1, "zhang@163.com", "起点中文网");
const Json kLi = channel_record(302, "李编辑", 1, "li@163.com", "晋江文学城");
const Json kWang = channel_record(303, "王编辑", nullptr, "wang@163.com", "豆瓣阅读");

std::string ledger_line(const Json& channel)
{
    return "《春天的故事》已投递过该编辑，不再重复投稿，平台：" + channel["pingtai"].get<std::string>() + "，编辑：" +
           channel["bianji"].get<std::string>() + "，邮箱：" + channel["email"].get<std::string>();
}

std::string sent_line(const Json& channel)
{
    return "《春天的故事》投稿成功，平台：" + channel["pingtai"].get<std::string>() + "，编辑：" +
           channel["bianji"].get<std::string>() + "，邮箱：" + channel["email"].get<std::string>();
}

Json record_of(const Json& channel) { return send_record_body(kCid, kSender, kPlanId, channel["id"]); }

std::map<std::string, int> mails_per_editor(const SmtpTestServer& server)
{
    std::map<std::string, int> count;
    for (const ReceivedMail& mail : server.messages()) {
        for (const std::string& to : mail.rcpt_tos) ++count[to];
    }
    return count;
}

class ExactlyOnce : public EngineTest {
protected:
    // Every reading of the engine's clock is a little over two minutes after
    // the one before, so every tick is due and a run goes through its
    // channels one tick after another.
    void every_tick_due()
    {
        set_clock([this] {
            std::lock_guard lock(clock_mutex_);
            now_ += 121s;
            return now_;
        });
    }

    // The real sender, to `server`.
    void mail_through(const SmtpTestServer& server)
    {
        change_environment([](Environment& e) { e.mail_sender = nullptr; });
        route_.emplace(server.route(30s));
    }

    StartValues start_values() const { return {{kCid, kSender, kAuthCode}, "57", work_file}; }

    // Starts the plan with the service listing `channels` and waits until the
    // run hands over its pause at the end of the list; the worker is then
    // stopped. The service's counters are those of a fresh day.
    void run_to_the_end(const Json& channels)
    {
        const size_t handovers = host->stop_handovers().size();
        accept_start(plan_record(12), channels, day_limit_record(0, 20, 0, 20));
        start_tougao_api(host, start_values());
        ASSERT_TRUE(journal.wait_until([&] { return host->stop_handovers().size() > handovers; }))
            << "the run never reached its end";
        stop_send_email_task();
        ASSERT_TRUE(wait_until_no_worker(30s));
    }

    Json ledger() const { return ledger_on_disk(); }

    std::vector<Json> pending_record_bodies() const
    {
        std::vector<Json> bodies;
        for (const Json& entry : pending_records()) bodies.push_back(entry["record"]);
        return bodies;
    }

    size_t lines_equal_to(const std::string& line) const
    {
        const auto messages = host->messages();
        return static_cast<size_t>(std::count(messages.begin(), messages.end(), line));
    }

    size_t posts_of(const Json& record) const
    {
        size_t n = 0;
        for (const Json& body : posted(kSendRecordPath)) n += body == record ? 1 : 0;
        return n;
    }

private:
    std::mutex clock_mutex_;
    TougaoTime now_ = local_time(10, 0);
    std::optional<ScopedSmtpRoute> route_;
};

// ---- kill points -----------------------------------------------------------

enum class KillWhen {
    DataCommandHeld,  // the server holds its 354: the end of DATA is never sent
    MailInFlight,     // the ledger holds the mail as in flight, its final "." not yet sent
    VerdictHeld,      // the final "." was sent, the server holds its answer
    MailRecorded,     // ledger and outbox saved, QUIT not yet sent
    RecordPostHeld,   // QUIT done, the service holds its answer to the record
    RecordAnswered,   // the record got its 200, its outbox entry not yet removed
    RecordSettled,    // the answer and the entry's removal written, the turn not yet ended
};

struct KillPoint {
    const char* name;
    KillWhen when;
    bool mail_went_out;    // before the kill
    bool verdict_unknown;  // the kill came between the in-flight entry and the verdict
};

void PrintTo(const KillPoint& point, std::ostream* out) { *out << point.name; }

const char* checkpoint_name(TurnCheckpoint point)
{
    switch (point) {
    case TurnCheckpoint::MailInFlight: return "mail-in-flight";
    case TurnCheckpoint::MailRecorded: return "mail-recorded";
    case TurnCheckpoint::RecordAnswered: return "record-answered";
    case TurnCheckpoint::RecordSettled: return "record-settled";
    }
    return "";
}

class KillPoints : public ExactlyOnce, public ::testing::WithParamInterface<KillPoint> {
protected:
    static SmtpServerOptions server_options()
    {
        SmtpServerOptions options;
        if (GetParam().when == KillWhen::DataCommandHeld) options.hold_first_data_command = 60s;
        if (GetParam().when == KillWhen::VerdictHeld) options.hold_first_acceptance = 60s;
        return options;
    }

    // The child: this very test program, running KillPointChild below in
    // this test's data home, mailing to this server and posting to this service.
    std::unique_ptr<ChildProcess> start_child()
    {
        const bool held_inside =
            GetParam().when == KillWhen::MailInFlight || GetParam().when == KillWhen::MailRecorded ||
            GetParam().when == KillWhen::RecordAnswered || GetParam().when == KillWhen::RecordSettled;
        const std::string hold_at = held_inside ? checkpoint_name(held_checkpoint()) : "";
        const std::string self = std::filesystem::read_symlink("/proc/self/exe");
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{self, "--gtest_filter=KillPointChild.DISABLED_OneTurn",
                                     "--gtest_also_run_disabled_tests"},
            ChildOptions{{{"SCRIVORA_KILL_CHILD_SERVICE", service.base_url()},
                          {"SCRIVORA_KILL_CHILD_CA", test_certificates().ca_cert},
                          {"SCRIVORA_KILL_CHILD_SMTP_PORT", std::to_string(server_.port())},
                          {"SCRIVORA_KILL_CHILD_WORK_FILE", work_file},
                          {"SCRIVORA_KILL_CHILD_HOLD_AT", hold_at}}});
    }

    // Waits for the event that marks the kill point: what the server or the
    // service has seen, or the child's word that it is held at a checkpoint.
    bool reached_kill_point(ChildProcess& child)
    {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            switch (GetParam().when) {
            case KillWhen::DataCommandHeld:
                if (server_.data_commands() >= 1) return true;
                break;
            case KillWhen::VerdictHeld:
                if (server_.data_received() >= 1) return true;
                break;
            case KillWhen::RecordPostHeld:
                if (!service.requests_to(kSendRecordPath).empty()) return true;
                break;
            case KillWhen::MailInFlight:
            case KillWhen::MailRecorded:
            case KillWhen::RecordAnswered:
            case KillWhen::RecordSettled: {
                const auto line = child.read_line(100ms);
                if (line && *line == std::string("AT ") + checkpoint_name(held_checkpoint())) return true;
                if (line && *line == "TURN ENDED") return false;
                continue;
            }
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // The files as the kill left them, read by the released build's rules
    // (support/mail_records_on_disk.h) and by this build's: no damage, the
    // same mails in the same states, and every record this build still has
    // to post either in the outbox's own file or standing in the ledger as
    // a sent mail without an answer, which the released build queues again
    // itself when the channel comes up; none the service answered is left
    // in the outbox's file for it to post again.
    void expect_a_released_build_reads_the_same()
    {
        const ReleasedReading released = read_as_released(data_dir());
        EXPECT_FALSE(released.ledger_damaged);
        EXPECT_FALSE(released.outbox_damaged);
        forget_ledger_in_memory();
        forget_outbox_in_memory();
        const Result<std::vector<DatedSentMail>> read_now = sent_mails_of_plan(57);
        ASSERT_TRUE(read_now.ok()) << read_now.error();
        ASSERT_EQ(released.ledger.size(), read_now->size());
        for (size_t i = 0; i < read_now->size(); ++i) {
            const SentMail& mail = (*read_now)[i].mail;
            const Json& entry = released.ledger[i];
            EXPECT_EQ(entry["key"], mail.key);
            EXPECT_EQ(entry["state"], mail.state == SentMailState::Sent ? "sent" : "in_flight");
            EXPECT_EQ(entry["record_answered"], mail.record_answered);
        }
        const Result<std::vector<Json>> pending = pending_record_entries();
        ASSERT_TRUE(pending.ok()) << pending.error();
        for (const Json& record : *pending) {
            const bool in_file =
                std::find(released.outbox.begin(), released.outbox.end(), record) != released.outbox.end();
            const bool queued_again =
                std::any_of(released.ledger.begin(), released.ledger.end(), [&](const Json& entry) {
                    return entry["state"] == "sent" && entry["record_answered"] == false &&
                           entry["record"] == record["record"];
                });
            EXPECT_TRUE(in_file || queued_again) << record.dump();
        }
        for (const Json& record : released.outbox) {
            for (const Json& entry : released.ledger)
                EXPECT_FALSE(entry["record"] == record["record"] && entry["record_answered"] == true) << record.dump();
        }
    }

    static TurnCheckpoint held_checkpoint()
    {
        switch (GetParam().when) {
        case KillWhen::MailInFlight: return TurnCheckpoint::MailInFlight;
        case KillWhen::MailRecorded: return TurnCheckpoint::MailRecorded;
        case KillWhen::RecordSettled: return TurnCheckpoint::RecordSettled;
        default: return TurnCheckpoint::RecordAnswered;
        }
    }

    SmtpTestServer server_{server_options()};
};

}  // namespace

// Runs only as the child of KillPoints: one real turn of the plan, mailing
// the first editor, held for good at the checkpoint the test names.
TEST(KillPointChild, DISABLED_OneTurn)
{
    const char* service_url = std::getenv("SCRIVORA_KILL_CHILD_SERVICE");
    if (service_url == nullptr) GTEST_SKIP() << "only as a child process";
    const std::string ca = std::getenv("SCRIVORA_KILL_CHILD_CA");
    ScopedServiceEndpoint service(ServiceEndpoint{service_url, ca, 60s});
    ScopedSmtpRoute route(SmtpRoute{"127.0.0.1", std::atoi(std::getenv("SCRIVORA_KILL_CHILD_SMTP_PORT")), ca, 60s});
    const std::string hold_at = std::getenv("SCRIVORA_KILL_CHILD_HOLD_AT");
    const ScopedEnvironment held([hold_at](Environment& e) {
        e.turn_checkpoint = [hold_at](TurnCheckpoint point) {
            if (hold_at != checkpoint_name(point)) return;
            std::printf("AT %s\n", hold_at.c_str());
            std::fflush(stdout);
            for (;;) pause();  // until the test kills the process
        };
    });
    {
        std::lock_guard lock(tougao_run_state().mutex);
        RunState& run = tougao_run_state().fields;
        run.cid = kCid;
        run.tougao_email = kSender;
        run.tougao_email_key = kAuthCode;
        run.tougao_plan_file_path = std::getenv("SCRIVORA_KILL_CHILD_WORK_FILE");
        run.user_plan = plan_record(12);
        run.user_plan_channels = std::make_shared<Json>(Json::array({kZhang, kLi}));
        run.day_limit = std::make_shared<Json>(day_limit_record());
    }
    send_email_manager();
    std::printf("TURN ENDED\n");
    std::fflush(stdout);
}

TEST_P(KillPoints, AFreshStartAfterTheKillMailsEveryEditorExactlyOnce)
{
    if (GetParam().when == KillWhen::RecordPostHeld) {
        service.set_reply(kSendRecordPath, FakeReply{200, R"({"code":200,"msg":"success"})", "application/json", 20s});
    }
    {
        std::unique_ptr<ChildProcess> child = start_child();
        ASSERT_TRUE(reached_kill_point(*child)) << "the child never reached the kill point";
        ASSERT_EQ(kill(child->pid(), SIGKILL), 0);
        const std::optional<int> status = child->wait_for_exit(10s);
        ASSERT_TRUE(status.has_value());
        ASSERT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
    }
    EXPECT_EQ(server_.messages().size(), GetParam().mail_went_out ? 1u : 0u);
    if (GetParam().mail_went_out || GetParam().verdict_unknown) {
        // Whatever else was lost, the ledger knew of the mail.
        ASSERT_EQ(ledger().size(), 1u);
        EXPECT_EQ(ledger()[0]["channelid"], 301);
        EXPECT_EQ(ledger()[0]["state"], GetParam().verdict_unknown ? "in_flight" : "sent");
    }
    expect_a_released_build_reads_the_same();

    // A fresh start of the plan; the service lost every record and lists both editors.
    service.set_json_reply(kSendRecordPath, {{"code", 200}, {"msg", "success"}});
    every_tick_due();
    mail_through(server_);
    run_to_the_end(Json::array({kZhang, kLi}));

    EXPECT_EQ(lines_equal_to(sent_line(kLi)), 1u);
    EXPECT_EQ(posts_of(record_of(kLi)), 1u);
    EXPECT_EQ(pending_records(), Json::array());
    ASSERT_EQ(ledger().size(), 2u);
    EXPECT_EQ(ledger()[0]["bianji_email"], "zhang@163.com");
    EXPECT_EQ(ledger()[1]["bianji_email"], "li@163.com");
    if (GetParam().verdict_unknown) {
        // The server may have had the mail: never a second one, and no
        // record of a mail that may not exist.
        EXPECT_EQ(mails_per_editor(server_), (std::map<std::string, int>{{"li@163.com", 1}}));
        EXPECT_EQ(
            lines_equal_to(
                "《春天的故事》上次投递该编辑的结果未知，为避免编辑收到两封同样的邮件，不再自动投递，平台："
                "起点中文网，编辑：张编辑，邮箱：zhang@163.com。您可以在邮箱的「已发送」中查看那封邮件，再在该计划的投稿记录中确认"),
            1u);
        EXPECT_EQ(posts_of(record_of(kZhang)), 0u);
        return;
    }
    EXPECT_EQ(mails_per_editor(server_), (std::map<std::string, int>{{"zhang@163.com", 1}, {"li@163.com", 1}}));
    EXPECT_EQ(lines_equal_to(ledger_line(kZhang)), GetParam().mail_went_out ? 1u : 0u);
    // The service heard of both mails.
    EXPECT_GE(posts_of(record_of(kZhang)), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    EveryStepOfATurn, KillPoints,
    ::testing::Values(KillPoint{"BeforeTheEndOfData", KillWhen::DataCommandHeld, false, false},
                      KillPoint{"AfterTheInFlightEntryBeforeTheFinalDot", KillWhen::MailInFlight, false, true},
                      KillPoint{"AfterTheFinalDotBeforeTheVerdict", KillWhen::VerdictHeld, false, true},
                      KillPoint{"AfterTheLedgerAndOutboxSaveBeforeQuit", KillWhen::MailRecorded, true, false},
                      KillPoint{"AfterQuit", KillWhen::RecordPostHeld, true, false},
                      KillPoint{"AfterTheRecordsAnswerBeforeTheOutboxRemoval", KillWhen::RecordAnswered, true, false},
                      KillPoint{"AfterTheAnswerAndTheRemovalWereSaved", KillWhen::RecordSettled, true, false}),
    [](const ::testing::TestParamInfo<KillPoint>& info) { return std::string(info.param.name); });

// ---- a service that never records --------------------------------------------

namespace {

struct NeverRecords {
    const char* name;
    FakeReply reply;
    bool kept_in_outbox;
};

void PrintTo(const NeverRecords& never, std::ostream* out) { *out << never.name; }

class ServiceNeverRecords : public ExactlyOnce, public ::testing::WithParamInterface<NeverRecords> {
protected:
    SmtpTestServer server_;
};

}  // namespace

TEST_P(ServiceNeverRecords, PauseAndStartAgainMailsNoEditorTwice)
{
    service.set_reply(kSendRecordPath, GetParam().reply);
    service.set_json_reply(kPlanStatusPath, {{"code", 200}, {"msg", "success"}});
    every_tick_due();
    mail_through(server_);
    const Json editors = Json::array({kZhang, kLi, kWang});

    run_to_the_end(editors);
    ASSERT_EQ(server_.messages().size(), 3u);
    EXPECT_EQ(stop_sold_tougao_api({{kCid, kSender, kAuthCode}, "57", PlanStatusChange::Pause}).kind,
              ServiceAnswerKind::Success);
    const std::vector<Json> decremented = host->decremented();

    // The service never learned of the three mails and lists all three editors again.
    run_to_the_end(editors);

    EXPECT_EQ(mails_per_editor(server_),
              (std::map<std::string, int>{{"zhang@163.com", 1}, {"li@163.com", 1}, {"wang@163.com", 1}}));
    for (const Json& editor : editors) {
        SCOPED_TRACE(editor["email"].get<std::string>());
        EXPECT_EQ(lines_equal_to(ledger_line(editor)), 1u);
        EXPECT_EQ(lines_equal_to(sent_line(editor)), 1u);
        // Posted in the first run and again after the start.
        EXPECT_GE(posts_of(record_of(editor)), GetParam().kept_in_outbox ? 1u : 2u);
    }
    // The second run sent nothing; its day counts hold the three mails of
    // today that the service never recorded.
    EXPECT_EQ(host->decremented(), decremented);
    EXPECT_EQ(run_day_limit(), day_limit_record(3, 20, 3, 20));

    if (GetParam().kept_in_outbox) {
        EXPECT_EQ(pending_record_bodies(), (std::vector<Json>{record_of(kZhang), record_of(kLi), record_of(kWang)}));
        // Once the service answers, each record reaches it.
        service.set_json_reply(kSendRecordPath, {{"code", 200}, {"msg", "success"}});
        const size_t before = posted(kSendRecordPath).size();
        post_pending_records(host);
        const std::vector<Json> posts = posted(kSendRecordPath);
        EXPECT_EQ(std::vector<Json>(posts.begin() + static_cast<std::ptrdiff_t>(before), posts.end()),
                  (std::vector<Json>{record_of(kZhang), record_of(kLi), record_of(kWang)}));
    }
    EXPECT_EQ(pending_records(), Json::array());
    EXPECT_EQ(ledger().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    EveryRecordPost, ServiceNeverRecords,
    ::testing::Values(NeverRecords{"Http500", FakeReply{500, "internal error", "text/plain"}, true},
                      NeverRecords{"RefusedWithCode400", FakeReply{200, R"({"code":400,"msg":"记录保存失败"})"},
                                   false}),
    [](const ::testing::TestParamInfo<NeverRecords>& info) { return std::string(info.param.name); });

// ---- pause and start while a mail is going out --------------------------------

namespace {

class PauseDuringASend : public ExactlyOnce {
protected:
    static SmtpServerOptions held_acceptance()
    {
        SmtpServerOptions options;
        options.hold_first_acceptance = 3s;
        return options;
    }
    SmtpTestServer server_{held_acceptance()};
};

}  // namespace

TEST_F(PauseDuringASend, AStartRightAfterThePauseDoesNotMailThatEditorAgain)
{
    service.set_json_reply(kPlanStatusPath, {{"code", 200}, {"msg", "success"}});
    every_tick_due();
    mail_through(server_);
    const Json editors = Json::array({kZhang, kLi});
    accept_start(plan_record(12), editors, day_limit_record(0, 20, 0, 20));

    start_tougao_api(host, start_values());
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (server_.data_received() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(server_.data_received(), 1) << "the first mail never reached the server";

    // The pause gives up on the worker after a second; the mail is still
    // waiting for the server's acceptance when the plan starts again.
    EXPECT_EQ(stop_sold_tougao_api({{kCid, kSender, kAuthCode}, "57", PlanStatusChange::Pause}).kind,
              ServiceAnswerKind::Success);
    run_to_the_end(editors);

    // The start came before the server's acceptance: nothing was in the
    // outbox for it to post before its run-start request.
    std::vector<std::string> paths;
    for (const auto& request : service.requests()) paths.push_back(request.path);
    ASSERT_GE(paths.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.begin() + 3),
              (std::vector<std::string>{kRunStartPath, kPlanStatusPath, kRunStartPath}));

    EXPECT_EQ(mails_per_editor(server_), (std::map<std::string, int>{{"zhang@163.com", 1}, {"li@163.com", 1}}));
    EXPECT_EQ(lines_equal_to(ledger_line(kZhang)), 1u);
    EXPECT_EQ(lines_equal_to(sent_line(kZhang)), 1u);
    EXPECT_EQ(lines_equal_to(sent_line(kLi)), 1u);
}

// ---- the turn and the ledger -------------------------------------------------

namespace {

class SentLedgerTurn : public ExactlyOnce {
protected:
    static void SetUpTestSuite() { server_ = new SmtpTestServer(); }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }
    SentLedgerTurn() { mail_through(*server_); }

    void write_ledger(const Json& entries) { write_data_file(kSentLedgerFile, entries.dump(4, ' ', false)); }

    // A ledger entry as the turn writes it.
    static Json entry(const Json& planid, const Json& channelid, const std::string& address,
                      const std::string& time = "2025-01-31 09:00:00")
    {
        return {{"planid", planid},         {"channelid", channelid},
                {"bianji_email", address},  {"time", time},
                {"works_name", kWorksName}, {"record", send_record_body(kCid, kSender, planid, channelid)}};
    }

    size_t mails_to(const std::string& address) const { return mails_per_editor(*server_)[address]; }

    static SmtpTestServer* server_;
};

SmtpTestServer* SentLedgerTurn::server_ = nullptr;

}  // namespace

TEST_F(SentLedgerTurn, AnAcceptedMailIsWrittenToTheLedgerAndStaysAfterItsRecordIsPosted)
{
    const size_t before = mails_to("zhang@163.com");
    set_run(plan_record(12), Json::array({kZhang}), day_limit_record(), local_time(10, 0));
    send_email_manager();

    EXPECT_EQ(mails_to("zhang@163.com"), before + 1);
    EXPECT_EQ(pending_records(), Json::array());
    // As a released build reads the list and its journal.
    std::string written = ledger_on_disk().dump(4, ' ', false);
    const std::regex key(R"re("key": "([0-9a-f]{16})")re");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(written, found, key)) << written;
    written.replace(static_cast<size_t>(found.position(1)), 16, "KEY");
    // The Message-ID the mail carried, made afresh for every mail.
    const std::regex message_id(R"re("message_id": "<([0-9a-f]{32})@qq\.com>")re");
    ASSERT_TRUE(std::regex_search(written, found, message_id)) << written;
    written.replace(static_cast<size_t>(found.position(1)), 32, "MID");
    const std::string expected =
        "[\n"
        "    {\n"
        "        \"planid\": 57,\n"
        "        \"channelid\": 301,\n"
        "        \"bianji_email\": \"zhang@163.com\",\n"
        "        \"time\": \"2025-01-31 10:00:00\",\n"
        "        \"works_name\": \"春天的故事\",\n"
        "        \"record\": {\n"
        "            \"cid\": \"123456789012\",\n"
        "            \"email\": \"author@qq.com\",\n"
        "            \"planid\": 57,\n"
        "            \"channelid\": 301\n"
        "        },\n"
        "        \"key\": \"KEY\",\n"
        "        \"state\": \"sent\",\n"
        "        \"record_answered\": true,\n"
        "        \"pingtai\": \"起点中文网\",\n"
        "        \"bianji\": \"张编辑\",\n"
        "        \"subject\": \"投稿：《春天的故事》\",\n"
        "        \"message_id\": \"<MID@qq.com>\"\n"
        "    }\n"
        "]";
    EXPECT_EQ(written, expected);
}

TEST_F(SentLedgerTurn, AnEditorInTheLedgerIsNotMailedAgainAndNothingIsCounted)
{
    enum class Hit { None, Channel, Address };
    const struct {
        const char* what;
        Json ledger_entry;
        Hit hit;
    } cases[] = {
        {"same plan and channel", entry(57, 301, "other@163.com"), Hit::Channel},
        {"plan and channel as text", entry("57", "301", "other@163.com"), Hit::Channel},
        {"same plan, another channel, same address", entry(57, 999, "zhang@163.com"), Hit::Address},
        {"the address in other case and with blanks", entry(57, 999, "  Zhang@163.COM "), Hit::Address},
        {"another plan, same channel and address", entry(58, 301, "zhang@163.com"), Hit::None},
        {"same plan, another channel and address", entry(57, 999, "zhao@163.com"), Hit::None},
        {"an entry without an address", entry(57, 999, ""), Hit::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host = std::make_shared<RecordingTougaoHost>(journal);
        write_ledger(Json::array({c.ledger_entry}));
        write_data_file(kPendingRecordsFile, "[]");
        const size_t before = mails_to("zhang@163.com");
        set_run(plan_record(12), Json::array({kZhang, kLi}), day_limit_record(2, 5, 3, 10), local_time(10, 0));

        send_email_manager();

        EXPECT_EQ(run_channels(), Json::array({kLi}));
        if (c.hit == Hit::None) {
            EXPECT_EQ(mails_to("zhang@163.com"), before + 1);
            EXPECT_EQ(host->messages(), std::vector<std::string>{sent_line(kZhang)});
            EXPECT_EQ(run_day_limit(), day_limit_record(3, 5, 4, 10));
            continue;
        }
        EXPECT_EQ(mails_to("zhang@163.com"), before);
        EXPECT_EQ(run_day_limit(), day_limit_record(2, 5, 3, 10));
        EXPECT_TRUE(host->decremented().empty());
        if (c.hit == Hit::Channel) {
            EXPECT_EQ(host->messages(), std::vector<std::string>{ledger_line(kZhang)});
            // The earlier mail's record goes to the outbox again, for the service to learn of it.
            ASSERT_EQ(pending_records().size(), 1u);
            EXPECT_EQ(pending_records()[0]["record"], c.ledger_entry["record"]);
        } else {
            // Another channel's mail reached this mailbox: this channel has
            // no mail of its own for the service to count.
            EXPECT_EQ(host->messages(),
                      std::vector<std::string>{"《春天的故事》跳过投稿，平台：起点中文网，编辑：张编辑，邮箱：zhang@"
                                               "163.com，原因：该邮箱已通过另一个投稿渠道投递过，不再重复投稿"});
            EXPECT_EQ(pending_records(), Json::array());
        }
    }
}

TEST_F(SentLedgerTurn, ARecordTheServiceAnsweredIsNotQueuedAgainAtAHit)
{
    Json answered = entry(57, 301, "zhang@163.com");
    answered["state"] = "sent";
    answered["record_answered"] = true;
    write_ledger(Json::array({answered}));
    set_run(plan_record(12), Json::array({kZhang}), day_limit_record(), local_time(10, 0));

    send_email_manager();

    EXPECT_EQ(host->messages(), std::vector<std::string>{ledger_line(kZhang)});
    EXPECT_EQ(pending_records(), Json::array());
    EXPECT_TRUE(posted(kSendRecordPath).empty());
}

TEST_F(SentLedgerTurn, TwoChannelsOfOnePlanWithOneMailboxGetOneMailAndOneRecord)
{
    Json second = kLi;
    second["email"] = "Zhang@163.com ";
    set_run(plan_record(12), Json::array({kZhang, second}), day_limit_record(), local_time(10, 0));
    const size_t before = mails_to("zhang@163.com");

    send_email_manager();
    send_email_manager();

    EXPECT_EQ(mails_to("zhang@163.com"), before + 1);
    EXPECT_EQ(run_channels(), Json::array());
    EXPECT_EQ(
        host->messages().front(),
        "《春天的故事》跳过投稿，平台：晋江文学城，编辑：李编辑，邮箱：Zhang@163.com ，原因：该邮箱已作为「起点中文网 "
        "张编辑」投递过，不再重复投稿");
    // The first channel's record was answered once, and is not posted again.
    EXPECT_EQ(posted(kSendRecordPath), std::vector<Json>{record_of(kZhang)});
    EXPECT_EQ(pending_records(), Json::array());
}

TEST_F(SentLedgerTurn, ARecordStillPendingIsNotQueuedTwice)
{
    write_ledger(Json::array({entry(57, 301, "zhang@163.com")}));
    const Json pending = Json::array({{{"key", "00000000000000c1"},
                                       {"works_name", kWorksName},
                                       {"record", send_record_body(kCid, kSender, "57", 301)}}});
    write_data_file(kPendingRecordsFile, pending.dump(4, ' ', false));
    set_run(plan_record(12), Json::array({kZhang}), day_limit_record(), local_time(10, 0));

    send_email_manager();

    EXPECT_EQ(host->messages(), std::vector<std::string>{ledger_line(kZhang)});
    EXPECT_EQ(pending_records(), pending);
}

TEST_F(SentLedgerTurn, AnsweredMailsOlderThanHalfAYearAreDroppedWhenTheLedgerIsLoaded)
{
    // Only accepted mails whose records the service answered may go
    // (sent_ledger_test has the entries that never go).
    const auto answered = [](Json e) {
        e["state"] = "sent";
        e["record_answered"] = true;
        return e;
    };
    // The clock reads 2025-01-31 10:00:00; 180 days before is 2024-08-04 10:00:00. The
    // newest entry, of another plan, agrees with the clock.
    write_ledger(Json::array({answered(entry(57, 301, "zhang@163.com", "2024-08-03 10:00:00")),
                              answered(entry(57, 302, "li@163.com", "2024-08-05 10:00:00")),
                              answered(entry(57, 303, "wang@163.com", "some day")),
                              answered(entry(58, 401, "zhao@163.com", "2025-01-31 09:00:00"))}));
    set_run(plan_record(12), Json::array({kZhang, kLi, kWang}), day_limit_record(), local_time(10, 0));
    const size_t zhang_before = mails_to("zhang@163.com");
    const size_t li_before = mails_to("li@163.com");
    const size_t wang_before = mails_to("wang@163.com");

    send_email_manager();
    send_email_manager();
    send_email_manager();

    EXPECT_EQ(mails_to("zhang@163.com"), zhang_before + 1);
    EXPECT_EQ(mails_to("li@163.com"), li_before);
    EXPECT_EQ(mails_to("wang@163.com"), wang_before);  // a time it cannot read keeps an entry
    const Json kept = ledger();
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_EQ(kept[0]["channelid"], 302);
    EXPECT_EQ(kept[1]["channelid"], 303);
    EXPECT_EQ(kept[2]["channelid"], 401);
    EXPECT_EQ(kept[3]["channelid"], 301);
    EXPECT_EQ(kept[3]["time"], "2025-01-31 10:00:00");
}

TEST_F(SentLedgerTurn, AClockSetYearsAheadErasesNoEntry)
{
    write_ledger(Json::array({entry(57, 301, "zhang@163.com", "2025-01-31 09:00:00")}));
    const TougaoTime years_ahead = local_time(10, 0) + std::chrono::hours(24 * 365 * 3);
    set_clock([years_ahead] { return years_ahead; });
    set_run(plan_record(12), Json::array({kZhang}), day_limit_record(), years_ahead);
    const size_t before = mails_to("zhang@163.com");

    send_email_manager();

    EXPECT_EQ(mails_to("zhang@163.com"), before);
    EXPECT_EQ(host->messages(), std::vector<std::string>{ledger_line(kZhang)});
    EXPECT_EQ(ledger().size(), 1u);
}

TEST_F(SentLedgerTurn, ALedgerThatCannotBeReadMailsNobodyAndKeepsTheChannelFirst)
{
    // A folder at its place: the read fails, as without permission or on an
    // I/O error. (A damaged ledger is kept aside instead: damaged_mail_records_test.)
    std::filesystem::create_directories(data_dir() / kSentLedgerFile / "inside");
    const size_t before = mails_to("zhang@163.com");
    set_run(plan_record(12), Json::array({kZhang}), day_limit_record(), local_time(10, 0));

    send_email_manager();

    EXPECT_EQ(mails_to("zhang@163.com"), before);
    EXPECT_EQ(run_channels(), Json::array({kZhang}));
    EXPECT_TRUE(host->messages().empty());
    ASSERT_EQ(log.messages("ERROR").size(), 1u);
    EXPECT_EQ(log.messages("ERROR")[0].rfind("发送邮件失败: 读取已投递记录失败: ", 0), 0u) << log.messages("ERROR")[0];
    EXPECT_TRUE(std::filesystem::is_directory(data_dir() / kSentLedgerFile / "inside"));
}

TEST_F(SentLedgerTurn, ALedgerThatCannotBeWrittenLetsNoMailOutAndStopsTheRun)
{
    // A disk that takes no save. (A link to a file that is gone, which this
    // test once used, now reads as a damaged ledger: damaged_mail_records_test.)
    const ScopedEnvironment full(saves_failing_at(SaveStep::Write, ENOSPC));
    set_run(plan_record(12), Json::array({kZhang}), day_limit_record(), local_time(10, 0));
    const size_t before = mails_to("zhang@163.com");

    send_email_manager();

    // The message went up to its final ".", which was never sent.
    EXPECT_EQ(mails_to("zhang@163.com"), before);
    EXPECT_EQ(run_channels(), Json::array({kZhang}));
    EXPECT_TRUE(posted(kSendRecordPath).empty());
    ASSERT_EQ(host->author_pauses().size(), 1u);
    // The box gives the cause, not the files; the diagnostic log names them.
    EXPECT_EQ(host->author_pauses()[0].second.find("sentledger.json"), std::string::npos);
    EXPECT_NE(host->author_pauses()[0].second.find("投稿记录无法保存（"), std::string::npos);
    ASSERT_FALSE(host->messages().empty());
    EXPECT_EQ(host->messages().front().rfind("《春天的故事》投稿已自动暂停，原因：投稿记录无法保存", 0), 0u)
        << host->messages().front();
    // Held for the author: the next due tick tries no login.
    EXPECT_FALSE(is_tougao());
}

TEST_F(SentLedgerTurn, AChannelWithoutAnIdIsSkippedWithALineAndTheRunGoesOn)
{
    Json missing = kZhang;
    missing.erase("id");
    Json null_id = kZhang;
    null_id["id"] = nullptr;
    Json empty_id = kZhang;
    empty_id["id"] = "";
    for (const Json& channel : {missing, null_id, empty_id}) {
        SCOPED_TRACE(channel.dump());
        host = std::make_shared<RecordingTougaoHost>(journal);
        service.clear_requests();
        write_data_file(kSentLedgerFile, "[]");  // Li is mailed afresh in each case
        const size_t zhang_before = mails_to("zhang@163.com");
        const size_t li_before = mails_to("li@163.com");
        set_run(plan_record(12), Json::array({channel, kLi}), day_limit_record(), local_time(10, 0));

        send_email_manager();
        EXPECT_EQ(host->messages(), std::vector<std::string>{
                                        "《春天的故事》跳过投稿，平台：起点中文网，编辑：张编辑，邮箱：zhang@163.com，"
                                        "原因：投稿计划数据有误（投稿渠道没有id），请联系客服"});
        EXPECT_EQ(run_channels(), Json::array({kLi}));
        EXPECT_EQ(mails_to("zhang@163.com"), zhang_before);
        EXPECT_EQ(run_day_limit(), day_limit_record());
        EXPECT_TRUE(service.requests().empty());

        // The next turn goes on with the next editor.
        send_email_manager();
        EXPECT_EQ(mails_to("li@163.com"), li_before + 1);
    }
}

TEST_F(ExactlyOnce, ATurnOfANewRunLeavesAMailThatAnEndingWorkerIsStillSendingToIt)
{
    use_fake_sender();
    sender.hold_until_released();
    set_run(plan_record(12), Json::array({kZhang, kLi}), day_limit_record(), local_time(10, 0));
    std::thread ending_worker([] { send_email_manager(); });
    ASSERT_TRUE(journal.wait_until([&] { return journal.count("send_begin:zhang@163.com") == 1; }));

    // A new start lists the same editors while the old turn is still mailing.
    set_run(plan_record(12), Json::array({kZhang, kLi}), day_limit_record(), local_time(10, 0));
    send_email_manager();
    EXPECT_EQ(journal.count("send_begin:zhang@163.com"), 1u);
    EXPECT_EQ(run_channels(), Json::array({kZhang, kLi})) << "the channel stays first until that send is over";
    EXPECT_TRUE(
        log.has("DEBUG", "该编辑的投稿邮件正在发送中，本次不投，平台：起点中文网，编辑：张编辑，邮箱：zhang@163.com"));

    sender.release();
    ending_worker.join();
    send_email_manager();

    EXPECT_EQ(sender.sent().size(), 1u);
    EXPECT_EQ(run_channels(), Json::array({kLi}));
    EXPECT_EQ(lines_equal_to(ledger_line(kZhang)), 1u);
}

TEST(SentLedgerAddress, SameMailboxIgnoresSurroundingBlanksAndAsciiCase)
{
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"zhang@163.com", "zhang@163.com", true},
        {" zhang@163.com\t", "zhang@163.com", true},
        {"ZHANG@163.COM", "zhang@163.com", true},
        {"zhang@163.com", "zhang@126.com", false},
        {"zhang@163.com", "zhang2@163.com", false},
        {"", "", false},
        {"  ", "", false},
        {"张@163.com", "张@163.com", true},
        {"z hang@163.com", "zhang@163.com", false},
    };
    for (const auto& c : cases) EXPECT_EQ(same_mail_address(c.a, c.b), c.same) << c.a << " / " << c.b;
}
