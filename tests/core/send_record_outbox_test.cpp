#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <vector>

#include "api/tougao_api/engine/mail_sender.h"
#include "api/tougao_api/engine/run_start.h"
#include "api/tougao_api/engine/submission_turn.h"
#include "api/tougao_api/engine/worker.h"
#include "api/tougao_api/records/send_record_outbox.h"
#include "api/tougao_api/records/sent_ledger.h"
#include "engine_test_fixture.h"
#include "support/child_process.h"
#include "support/scripted_smtp_server.h"

using namespace std::chrono_literals;
using namespace engine_test;

namespace {

const Json kRecord = {{"cid", kCid}, {"email", kSender}, {"planid", 57}, {"channelid", 301}};
// The same record as text. Its members are not in alphabetical order, so a match also shows that
// they keep the order in which they were inserted.
const std::string kRecordText = R"({"cid":"123456789012","email":"author@qq.com","planid":57,"channelid":301})";

// A null title leaves the member out altogether, which gives an entry that cannot name its work.
Json outbox_entry(const std::string& key, const Json& record, const Json& works_name = kWorksName)
{
    Json entry = {{"key", key}};
    if (!works_name.is_null()) entry["works_name"] = works_name;
    entry["record"] = record;
    return entry;
}

Json record_for(int channelid)
{
    Json record = kRecord;
    record["channelid"] = channelid;
    return record;
}

class SendRecordOutbox : public EngineTest {
protected:
    // The fake sender takes the place of real mail in these tests; the QUIT test at the end
    // switches back to the real one.
    SendRecordOutbox() { use_fake_sender(); }

    // A 503 with a plain text body counts as no answer, so records posted now must stay in the
    // outbox.
    void service_down() { service.set_reply(kSendRecordPath, FakeReply{503, "unavailable", "text/plain", {}}); }
    void service_up() { service.set_json_reply(kSendRecordPath, {{"code", 200}, {"msg", "success"}}); }

    // One turn that mails channel 301 while the service gives `reply` to its record.
    void mail_one(const FakeReply& reply)
    {
        // Each call mails the editor afresh, not as a second mail the ledger would stop.
        // Empty, not gone: a ledger gone beside an outbox counts as damaged.
        write_data_file(kSentLedgerFile, "[]");
        service.set_reply(kSendRecordPath, reply);
        set_run(plan_record(12), Json::array({channel_record(301), channel_record(302)}), day_limit_record(),
                local_time(10, 0));
        send_email_manager();
    }

    void write_outbox(const Json& entries)
    {
        // The program never has an outbox without its ledger; one missing
        // beside an outbox counts as damaged, and the outbox then waits.
        if (!read_data_file(kSentLedgerFile)) write_data_file(kSentLedgerFile, "[]");
        write_data_file(kPendingRecordsFile, entries.dump(4, ' ', false));
    }

    // What the outbox wrote to the diagnostic log (the store's own lines left out).
    std::vector<std::string> outbox_lines() const
    {
        std::vector<std::string> lines;
        for (const auto& line : log.lines()) {
            // Two patterns are needed: lines about posting again begin with "补报", while those
            // about storing carry "待上报" somewhere inside.
            if (line.message.rfind("补报", 0) == 0 || line.message.find("待上报") != std::string::npos) {
                lines.push_back(line.level + " " + line.message);
            }
        }
        return lines;
    }

    StartValues start_values() const { return {{kCid, kSender, kAuthCode}, "57", work_file}; }
};

}  // namespace

TEST_F(SendRecordOutbox, ARecordWhosePostGetsNoReplyIsKeptAndPostedAtTheNextTick)
{
    service_down();
    set_run(plan_record(12), Json::array({channel_record(301), channel_record(302)}), day_limit_record(),
            local_time(10, 0));
    send_email_manager();

    // Sent, counted and kept for later.
    EXPECT_EQ(host->messages().front(), "《春天的故事》投稿成功，平台：起点中文网，编辑：张编辑，邮箱：zhang@163.com");
    EXPECT_EQ(run_day_limit(), day_limit_record(1, 5, 1, 10));
    ASSERT_EQ(log.messages("ERROR").size(), 1u);
    EXPECT_EQ(log.messages("ERROR")[0].rfind("发送邮件失败: ", 0), 0u);
    const Json kept = pending_records();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(std::regex_match(kept[0]["key"].get<std::string>(), std::regex("[0-9a-f]{16}")));
    EXPECT_EQ(kept[0], outbox_entry(kept[0]["key"], kRecord));
    // Kept in the ledger's journal with the mail's "sent": a build that reads
    // only the outbox's file finds the mail sent and its record unanswered in
    // the ledger, and queues the record itself when the channel comes up.
    const ReleasedReading released = read_as_released(data_dir());
    ASSERT_EQ(released.ledger.size(), 1u);
    EXPECT_EQ(released.ledger[0]["state"], "sent");
    EXPECT_EQ(released.ledger[0]["record_answered"], false);
    EXPECT_EQ(released.ledger[0]["record"], kRecord);

    // The service is back; the next tick posts the record before it asks the gate.
    service_up();
    clock.set(local_time(10, 0, 30));
    const size_t clock_readings = journal.count("clock");  // the turn's ledger entry read it
    start_send_email_task();
    ASSERT_TRUE(journal.wait_until([&] { return journal.count("log:DEBUG:补报发送记录成功") == 1; }));
    ASSERT_TRUE(journal.wait_until([&] { return journal.count("clock") > clock_readings; }));
    // The worker's first reading of the clock is its gate's.
    const auto events = journal.events();
    size_t gate_reading = 0;
    for (size_t i = 0, seen = 0; i < events.size(); ++i) {
        if (events[i] == "clock" && seen++ == clock_readings) {
            gate_reading = i;
            break;
        }
    }
    EXPECT_LT(journal.index_of("log:DEBUG:补报发送记录-请求参数：" + kRecordText), gate_reading);
    stop_send_email_task();

    const auto posts = service.requests_to(kSendRecordPath);
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[1].body, kRecordText);
    EXPECT_EQ(pending_records(), Json::array());
    EXPECT_EQ(sender.sent().size(), 1u);
}

TEST_F(SendRecordOutbox, TheNextStartPostsKeptRecordsBeforeTheRunStartRequest)
{
    // Keeps the worker started below from ticking a second time while the request list is
    // compared.
    set_worker_period(1h);
    mail_one(FakeReply{503, "unavailable", "text/plain", {}});
    ASSERT_EQ(pending_records().size(), 1u);
    service_up();
    accept_start(plan_record(12), Json::array({channel_record(302)}), day_limit_record(1, 5, 1, 10));

    start_tougao_api(host, start_values());

    std::vector<std::string> paths;
    for (const auto& request : service.requests()) paths.push_back(request.path);
    // In order: the failed post of the turn, the same record again at the start, and only then the
    // run start itself.
    EXPECT_EQ(paths, (std::vector<std::string>{kSendRecordPath, kSendRecordPath, kRunStartPath}));
    EXPECT_EQ(service.requests_to(kSendRecordPath)[1].body, kRecordText);
    EXPECT_EQ(pending_records(), Json::array());
}

TEST_F(SendRecordOutbox, ARecordIsPostedAgainOnlyWhenItsPostGotNoReply)
{
    // What counts as an answer is JSON with a code and, for a refusal, also a msg. A refusal is
    // final and the record is dropped; an error status, another format or a missing member leaves
    // it to be posted again.
    const struct {
        const char* what;
        FakeReply first_reply;
        bool kept;
    } cases[] = {
        {"accepted", {200, R"({"code":200,"msg":"success"})"}, false},
        {"refused", {200, R"({"code":500,"msg":"渠道不存在"})"}, false},
        {"HTTP error", {500, "oops", "text/plain"}, true},
        {"not JSON", {200, "<html>busy</html>", "text/html"}, true},
        {"no code", {200, R"({"msg":"success"})"}, true},
        {"refusal without msg", {200, R"({"code":500})"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Requests and outbox are emptied for each row, so the counts below belong to this row
        // alone.
        service.clear_requests();
        write_outbox(Json::array());
        mail_one(c.first_reply);
        EXPECT_EQ(pending_records().size(), c.kept ? 1u : 0u);

        service_up();
        post_pending_records(host);

        const auto posts = service.requests_to(kSendRecordPath);
        // A kept record is posted twice, once by the turn and once by the later round; an answered
        // one is not posted again even though the service now accepts everything.
        ASSERT_EQ(posts.size(), c.kept ? 2u : 1u);
        for (const auto& post : posts) EXPECT_EQ(post.body, kRecordText);
        EXPECT_EQ(pending_records(), Json::array());
    }
}

TEST_F(SendRecordOutbox, AKeptRecordThatIsRefusedLaterNamesItsWorkWhenItCan)
{
    // The second entry has no title. Both are refused, yet only the first can give the user a
    // message, since that message names the work.
    write_outbox(Json::array({outbox_entry("00000000000000a1", record_for(301)),
                              outbox_entry("00000000000000a2", record_for(302), nullptr)}));
    service.set_json_reply(kSendRecordPath, {{"code", 500}, {"msg", "渠道不存在"}});

    post_pending_records(host);

    EXPECT_EQ(host->messages(), std::vector<std::string>{"《春天的故事》投稿成功，更新投稿计划记录失败：渠道不存在"});
    EXPECT_EQ(outbox_lines(), (std::vector<std::string>{
                                  "DEBUG 补报发送记录-请求参数：" + record_for(301).dump(),
                                  "DEBUG 补报发送记录失败: 渠道不存在",
                                  "DEBUG 补报发送记录-请求参数：" + record_for(302).dump(),
                                  "DEBUG 补报发送记录失败: 渠道不存在",
                              }));
    // A refusal is an answer too, so both entries leave the outbox.
    EXPECT_EQ(pending_records(), Json::array());
}

TEST_F(SendRecordOutbox, AServiceThatIsDownCostsOnePostPerRoundAndKeepsEverything)
{
    const Json entries = Json::array({outbox_entry("00000000000000b1", record_for(301)),
                                      outbox_entry("00000000000000b2", record_for(302)),
                                      outbox_entry("00000000000000b3", record_for(303))});
    write_outbox(entries);
    service_down();

    post_pending_records(host);

    // The round ends at the first post that gets no answer: three entries cost one request, not
    // three waits for a service that is down.
    EXPECT_EQ(service.requests_to(kSendRecordPath).size(), 1u);
    EXPECT_EQ(pending_records(), entries);
    EXPECT_TRUE(host->messages().empty());
    const auto lines = outbox_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "DEBUG 补报发送记录-请求参数：" + record_for(301).dump());
    EXPECT_EQ(lines[1].rfind("DEBUG 补报发送记录未得到答复，下次再报: ", 0), 0u) << lines[1];
    // The entries are still safely on disk, so an unanswered repeat is worth a DEBUG line only.
    EXPECT_TRUE(log.messages("ERROR").empty());

    // Oldest first once the service answers.
    service_up();
    post_pending_records(host);
    const auto posts = service.requests_to(kSendRecordPath);
    // One post from the failed round and three from this one; the first of the three is the entry
    // that failed before.
    ASSERT_EQ(posts.size(), 4u);
    EXPECT_EQ(posts[1].json()["channelid"], 301);
    EXPECT_EQ(posts[2].json()["channelid"], 302);
    EXPECT_EQ(posts[3].json()["channelid"], 303);
    EXPECT_EQ(pending_records(), Json::array());
}

TEST_F(SendRecordOutbox, AnEmptyOutboxIsQuiet)
{
    // Not a line, not even the store's about the file it would open.
    log.clear();
    post_pending_records(host);
    EXPECT_TRUE(log.lines().empty()) << log.all_text();
    // The first call met no file and this one meets a file with an empty list; both must be
    // equally silent.
    write_outbox(Json::array());
    post_pending_records(host);
    EXPECT_TRUE(log.lines().empty()) << log.all_text();
    EXPECT_TRUE(service.requests().empty());
    EXPECT_TRUE(host->messages().empty());
}

TEST_F(SendRecordOutbox, ADamagedOutboxIsKeptAsideAndTheMailStillReported)
{
    // Valid JSON of the wrong shape: an object where a list is required. Damage therefore means
    // more than text that does not parse.
    write_data_file(kPendingRecordsFile, R"({"not": "a list"})");
    service_down();
    mail_one(FakeReply{503, "unavailable", "text/plain", {}});

    // The record waits in a fresh outbox; the damaged one is kept, never overwritten.
    EXPECT_EQ(service.requests_to(kSendRecordPath).size(), 1u);
    const Json pending = pending_records();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0]["record"], kRecord);
    std::vector<std::filesystem::path> kept;
    for (const auto& entry : std::filesystem::directory_iterator(data_dir())) {
        // Only the beginning of the name is fixed; whatever follows it is left open.
        if (entry.path().filename().string().rfind("pendingrecords.json.damaged-", 0) == 0) {
            kept.push_back(entry.path());
        }
    }
    ASSERT_EQ(kept.size(), 1u);
    // The file set aside must hold the old content byte for byte.
    EXPECT_EQ(read_data_file(kept[0].filename().string()), R"({"not": "a list"})");
    // Other errors may be logged about the damage, but storing the new record must not have
    // failed.
    for (const std::string& error : log.messages("ERROR")) {
        EXPECT_EQ(error.find("保存待上报发送记录失败"), std::string::npos) << error;
    }
}

TEST_F(SendRecordOutbox, AnOutboxThatCannotBeReadIsLeftAloneAndTheMailStillReported)
{
    // A folder at its place: the read fails, as without permission.
    std::filesystem::create_directories(data_dir() / kPendingRecordsFile / "inside");
    // The mail has gone out by the time storing fails, so the record is still posted; all that is
    // lost is the copy on disk, and one ERROR line says so.
    mail_one(FakeReply{200, R"({"code":200,"msg":"success"})"});

    EXPECT_EQ(service.requests_to(kSendRecordPath).size(), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(data_dir() / kPendingRecordsFile / "inside"));
    ASSERT_EQ(log.messages("ERROR").size(), 1u);
    EXPECT_EQ(log.messages("ERROR")[0].rfind("保存待上报发送记录失败: ", 0), 0u) << log.messages("ERROR")[0];
    std::filesystem::remove_all(data_dir() / kPendingRecordsFile);  // the fixture reads the outbox at the end
}

// Runs only inside the child process of the next test: mails, stores the
// record and ends the process at the point where the post would begin.
TEST(OutboxCrashChild, DISABLED_MailIsSentThenTheProcessEnds)
{
    if (std::getenv("SCRIVORA_OUTBOX_CRASH_CHILD") == nullptr) GTEST_SKIP() << "only as a child process";
    // Nothing to post to, should the process outlive the send after all.
    ScopedServiceEndpoint nowhere(ServiceEndpoint{"https://127.0.0.1:9", "", 1s});
    const ScopedEnvironment accepting([](Environment& e) {
        e.mail_sender = [](const EmailParams&) { return MailSendReport{{true, "成功"}, {}, {}}; };
    });
    LogCapture log;
    log.on_line([](const LogLine& line) {
        if (line.message.rfind("发送邮件成功，更新发送记录-请求参数：", 0) == 0) {
            std::fputs("stored\n", stdout);
            std::fflush(stdout);
            std::_Exit(0);
        }
    });
    {
        std::lock_guard lock(tougao_run_state().mutex);
        RunState& run = tougao_run_state().fields;
        run.cid = kCid;
        run.tougao_email = kSender;
        run.tougao_email_key = kAuthCode;
        run.user_plan = plan_record(12);
        run.user_plan_channels = std::make_shared<Json>(Json::array({channel_record(301)}));
        run.day_limit = std::make_shared<Json>(day_limit_record());
    }
    send_email_manager();
    std::fputs("survived\n", stdout);
    std::fflush(stdout);
}

TEST_F(SendRecordOutbox, ARecordSurvivesTheProcessEndingBetweenSendAndPost)
{
    // The path of the running test program itself, which is started a second time as the child.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    {
        // The child inherits this test's data home.
        ChildProcess child({"/usr/bin/env", "SCRIVORA_OUTBOX_CRASH_CHILD=1", self,
                            "--gtest_filter=OutboxCrashChild.DISABLED_MailIsSentThenTheProcessEnds",
                            "--gtest_also_run_disabled_tests"});
        std::optional<std::string> line;
        do {
            // The child prints the test framework's own lines too, so they are skipped until one
            // of the two marks appears or no line comes any more.
            line = child.read_line(60s);
        } while (line && *line != "stored" && *line != "survived");
        ASSERT_EQ(line, "stored");
        // Nothing may follow the mark, which shows that the process really ended there.
        EXPECT_EQ(child.read_line(60s), std::nullopt) << "the child did not end";
    }
    const Json kept = pending_records();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]["record"], kRecord);
    // The child had a dead address to post to, so the service knows nothing of the mail; the file
    // is the only trace of it.
    EXPECT_TRUE(service.requests().empty());

    set_worker_period(1h);
    accept_start(plan_record(12), Json::array({channel_record(302)}), day_limit_record(1, 5, 1, 10));
    start_tougao_api(host, start_values());

    std::vector<std::string> paths;
    for (const auto& request : service.requests()) paths.push_back(request.path);
    // A start in this process finds the record left by the other one and posts it first.
    EXPECT_EQ(paths, (std::vector<std::string>{kSendRecordPath, kRunStartPath}));
    EXPECT_EQ(service.requests_to(kSendRecordPath)[0].body, kRecordText);
    EXPECT_EQ(pending_records(), Json::array());
}

TEST_F(SendRecordOutbox, TheRecordIsStoredTheMomentTheServerAcceptsTheMailBeforeQuit)
{
    // A server that never answers QUIT holds the turn right after it has
    // accepted the mail: the moment a closing program would end it.
    ScriptedSmtpOptions script;
    script.replies["QUIT"] = ScriptedReply::silent();
    ScriptedSmtpServer server(script);
    // The 60s here exceed the 30s of the polling below, so the turn is still held at QUIT whenever
    // the polling ends.
    ScopedSmtpRoute route(server.route(60s));
    change_environment([](Environment& e) { e.mail_sender = nullptr; });  // the real sender, to that server
    service_up();
    set_run(plan_record(12), Json::array({channel_record(301)}), day_limit_record(), local_time(10, 0));

    // Atomic because this thread reads it while the turn may be writing it.
    std::atomic<bool> turn_done{false};
    std::thread turn([&] {
        send_email_manager();
        turn_done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Reads the file again every 10 ms until an entry appears. The deadline turns a record that is
    // never stored into a failed check instead of an endless loop.
    while (pending_records().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    // Both values are taken while the server still holds the turn; after stop() the turn posts the
    // record and the outbox is empty again.
    const Json stored = pending_records();
    const bool still_waiting_for_quit = !turn_done;
    server.stop();  // hangs up; the turn goes on and reports the mail
    // Joined before the first ASSERT: a failed ASSERT returns from the test, and destroying a
    // thread that is still joinable ends the whole program.
    turn.join();

    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["record"], kRecord);
    EXPECT_TRUE(still_waiting_for_quit);
    // Losing the connection at QUIT does not undo the success: the record is posted once and
    // leaves the outbox.
    EXPECT_EQ(pending_records(), Json::array());
    ASSERT_EQ(service.requests_to(kSendRecordPath).size(), 1u);
    EXPECT_EQ(service.requests_to(kSendRecordPath)[0].body, kRecordText);
}

TEST_F(SendRecordOutbox, RecordsWaitWhileADamagedLedgerAwaitsTheAuthorsAnswer)
{
    const Json entries = Json::array({outbox_entry("00000000000000c1", record_for(301))});
    // The ledger cut short: until the author answers, it can note no answer
    // of the service, and this record is what keeps channel 301's editor
    // from a second mail once the author goes on.
    write_data_file(kSentLedgerFile, R"([{"planid": 57, "channelid": 301, "bianji_email": "zh)");
    write_outbox(entries);
    service_up();

    post_pending_records(host);

    EXPECT_TRUE(service.requests_to(kSendRecordPath).empty());
    EXPECT_EQ(pending_records(), entries);

    ASSERT_TRUE(go_on_after_ledger_damage({record_for(301)}).ok());
    post_pending_records(host);
    EXPECT_EQ(service.requests_to(kSendRecordPath).size(), 1u);
    EXPECT_EQ(pending_records(), Json::array());
}

// ---- the outbox's changes in the ledger's journal ------------------------------

// A turn's three writes, a mail left unanswered, one of unknown outcome and
// one refused, as lines of the ledger's journal: read by the released
// build's rules they give the same ledger, and the record still to post
// stands as a sent mail without its answer, which that build queues again.
TEST_F(SendRecordOutbox, TheCombinedLinesReadTheSameByTheReleasedRules)
{
    write_data_file(kSentLedgerFile, "[]");
    write_outbox(Json::array());
    const auto mail_to = [](int channel) {
        SentMail mail;
        mail.planid = 57;
        mail.channelid = channel;
        mail.bianji_email = "editor" + std::to_string(channel) + "@163.com";
        mail.works_name = kWorksName;
        mail.record = record_for(channel);
        mail.state = SentMailState::InFlight;
        return mail;
    };
    SentMail answered = mail_to(301);
    ASSERT_TRUE(add_sent_mail(answered).ok());
    PendingRecord answered_record{{}, kWorksName, answered.record};
    ASSERT_TRUE(set_sent_mail_state(answered.key, SentMailState::Sent, {new_outbox_entry(answered_record), {}}).ok());
    ASSERT_TRUE(mark_record_answered(57, 301, {{}, answered_record.key}).ok());
    SentMail unanswered = mail_to(302);
    ASSERT_TRUE(add_sent_mail(unanswered).ok());
    PendingRecord unanswered_record{{}, kWorksName, unanswered.record};
    ASSERT_TRUE(
        set_sent_mail_state(unanswered.key, SentMailState::Sent, {new_outbox_entry(unanswered_record), {}}).ok());
    SentMail unknown = mail_to(303);
    ASSERT_TRUE(add_sent_mail(unknown).ok());
    ASSERT_TRUE(set_sent_mail_state(unknown.key, SentMailState::Uncertain).ok());
    SentMail refused = mail_to(304);
    ASSERT_TRUE(add_sent_mail(refused).ok());
    ASSERT_TRUE(remove_sent_mail(refused.key).ok());

    // Each write one line; the list and the outbox's file as they were.
    EXPECT_EQ(read_data_file(kSentLedgerFile), "[]");
    EXPECT_EQ(read_data_file(kPendingRecordsFile), "[]");
    std::vector<Json> lines;
    std::istringstream journal(read_data_file(kSentLedgerJournalFile).value_or(""));
    for (std::string line; std::getline(journal, line);) lines.push_back(Json::parse(line));
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[1], (Json{{"key", answered.key},
                              {"state", "sent"},
                              {"queue", outbox_entry(answered_record.key, answered.record)}}));
    EXPECT_EQ(lines[2], (Json{{"answered", {{"planid", 57}, {"channelid", 301}}}, {"dequeue", answered_record.key}}));

    const ReleasedReading released = read_as_released(data_dir());
    EXPECT_FALSE(released.ledger_damaged);
    ASSERT_EQ(released.ledger.size(), 3u);
    EXPECT_EQ(released.ledger[0]["state"], "sent");
    EXPECT_EQ(released.ledger[0]["record_answered"], true);
    EXPECT_EQ(released.ledger[1]["state"], "sent");
    EXPECT_EQ(released.ledger[1]["record_answered"], false);
    EXPECT_EQ(released.ledger[1]["record"], unanswered.record);
    EXPECT_EQ(released.ledger[2]["state"], "uncertain");
    EXPECT_EQ(released.outbox, Json::array());

    // This build, read afresh: the same entries, and the one record pending.
    forget_ledger_in_memory();
    forget_outbox_in_memory();
    const Result<std::vector<DatedSentMail>> read_now = sent_mails_of_plan(57);
    ASSERT_TRUE(read_now.ok()) << read_now.error();
    ASSERT_EQ(read_now->size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(released.ledger[i]["key"], (*read_now)[i].mail.key);
    EXPECT_EQ(pending_records(), Json::array({outbox_entry(unanswered_record.key, unanswered.record)}));
    EXPECT_EQ(pending_record_entries().value(), std::vector<Json>{pending_records()[0]});
}

// The outbox's file takes in the records the journal queued before the
// journal is emptied; a record the file holds that the service answers
// leaves the file too, so a build that reads only the file never posts it
// again.
TEST_F(SendRecordOutbox, AFoldPutsQueuedRecordsIntoTheFileAndAnAnswerTakesThemOut)
{
    write_data_file(kSentLedgerFile, "[]");
    write_outbox(Json::array());
    SentMail mail;
    mail.planid = 57;
    mail.channelid = 301;
    mail.bianji_email = "zhang@163.com";
    mail.record = kRecord;
    ASSERT_TRUE(add_sent_mail(mail).ok());
    PendingRecord pending{{}, kWorksName, kRecord};
    ASSERT_TRUE(set_sent_mail_state(mail.key, SentMailState::Sent, {new_outbox_entry(pending), {}}).ok());
    for (int channel = 1; channel <= 254; ++channel) {
        SentMail other;
        other.planid = 58;
        other.channelid = channel;
        ASSERT_TRUE(add_sent_mail(other).ok());
    }
    EXPECT_EQ(read_data_file(kSentLedgerJournalFile), "") << "folded at the 256th line";
    const Json in_file = outbox_entry(pending.key, kRecord);
    EXPECT_EQ(read_as_released(data_dir()).outbox, Json::array({in_file}));
    EXPECT_EQ(pending_records(), Json::array({in_file}));

    service_up();
    post_pending_records(host);
    ASSERT_EQ(service.requests_to(kSendRecordPath).size(), 1u);
    EXPECT_EQ(pending_records(), Json::array());
    const ReleasedReading released = read_as_released(data_dir());
    EXPECT_EQ(released.outbox, Json::array());
    ASSERT_FALSE(released.ledger.empty());
    EXPECT_EQ(released.ledger[0]["record_answered"], true);
}
