/*
 * Gives the submission engine's tests a controllable clock, mail sender and run state, and builds
 * the records a run is made of. The fixture's constructor hooks the clock into the environment;
 * use_fake_sender() does the same for the sender, so an engine turn calls back into objects the
 * test owns. Clock, sender and log lines write to one journal, which lets a test check order
 * across threads. Run state is shared with the worker and is touched only under its mutex.
 * TearDown must end the worker before those objects go away.
 */
#include "engine_test_fixture.h"

#include "api/tougao_api/engine/mail_sender.h"
#include "api/tougao_api/engine/worker.h"
#include "api/tougao_api/records/send_record_outbox.h"
#include "api/tougao_api/records/sent_ledger.h"
#include "services/tougao_service/plan_file_registry.h"
#include "support/mail_records_on_disk.h"
#include "support/scoped_engine.h"
#include "utils/fileUtils/app_dirs_manager.h"

using namespace std::chrono_literals;
using namespace engine_test;

TougaoTime local_time(int hour, int minute, int second, int day)
{
    // With the declaration's defaults, local_time(9, 0) is 2025-01-31 09:00:00, and day 30 gives
    // the day before.
    return local_date_time(2025, 1, day, hour, minute, second);
}

void TestClock::set(TougaoTime now)
{
    std::lock_guard lock(mutex_);
    now_ = now;
}

void TestClock::advance(std::chrono::seconds by)
{
    std::lock_guard lock(mutex_);
    now_ += by;
}

TougaoTime TestClock::now()
{
    TougaoTime now;
    {
        std::lock_guard lock(mutex_);
        // Stored under the same lock as the reading, so the list keeps the order in which the
        // readings were taken.
        readers_.push_back(std::this_thread::get_id());
        now = now_;
    }
    journal_.add("clock");
    return now;
}

std::vector<std::thread::id> TestClock::readers() const
{
    std::lock_guard lock(mutex_);
    return readers_;
}

// Outcome and hold are copied once, as the send begins, so a later set_report() or hold call
// changes the next send and not this one. The mail is in sent_ before any waiting, so sent() also
// lists a mail that is still held open.
MailSendReport FakeMailSender::send(const EmailParams& params)
{
    journal_.add("send_begin:" + params.r_email);
    MailSendReport outcome;
    Hold hold;
    {
        std::lock_guard lock(mutex_);
        sent_.push_back(params);
        outcome = report_;
        hold = hold_;
    }
    if (hold == Hold::UntilReleased) {
        std::unique_lock lock(mutex_);
        // The wait tests released_, so a release() that came before this point is not lost.
        released_signal_.wait(lock, [this] { return released_; });
    } else if (hold == Hold::UntilStopped) {
        // The current signal is the sending worker's own while it is the
        // newest worker, which these tests make sure of.
        std::shared_ptr<StopSignal> signal;
        {
            // Only the pointer is taken under the run state's mutex. Waiting with it held would
            // block every other user of the run state for as long as the send is open.
            std::lock_guard lock(tougao_run_state().mutex);
            signal = tougao_run_state().fields.stop_event;
        }
        signal->wait();
    }
    journal_.add("send_end:" + params.r_email);
    return outcome;
}

void FakeMailSender::set_outcome(Outcome outcome)
{
    // Read before outcome is moved from on the next line. A {false, "550 Mailbox not found"}
    // becomes an Editor failure, a success None.
    const MailFailureClass kind = outcome.ok ? MailFailureClass::None : MailFailureClass::Editor;
    set_report({std::move(outcome), {kind, {}, {}}, {}});
}

void FakeMailSender::set_report(MailSendReport report)
{
    std::lock_guard lock(mutex_);
    report_ = std::move(report);
}

void FakeMailSender::hold_until_released()
{
    std::lock_guard lock(mutex_);
    hold_ = Hold::UntilReleased;
    // Without this reset, a release() from an earlier hold would let the next sends straight
    // through.
    released_ = false;
}

void FakeMailSender::release()
{
    {
        // Set under the mutex the waiting send holds while it tests the flag, so the change cannot
        // fall between that test and its sleep and leave it waiting for good.
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    released_signal_.notify_all();
}

void FakeMailSender::hold_until_worker_stopped()
{
    std::lock_guard lock(mutex_);
    // release() does not end this hold; only the stop signal does.
    hold_ = Hold::UntilStopped;
}

std::vector<EmailParams> FakeMailSender::sent() const
{
    std::lock_guard lock(mutex_);
    return sent_;
}

Json plan_record(const Json& tougao_pl, const Json& id)
{
    return {{"id", id},
            {"works_name", kWorksName},
            {"tougao_pl", tougao_pl},
            {"email_title", kSubject},
            {"email_val",
             "<p>{{AI会补全昵称}}老师：您好！</p><p>附上拙作，请{{AI会补全昵称}}老师指正。</p>"
             "<p>祝{{AI会补全昵称}}老师工作顺利</p>"}};
}

Json day_limit_record(int plan_day, int plan_limit, int email_day, int email_limit)
{
    return {{"plan_day_tougaos", plan_day},
            {"plan_day_tougaos_limit", plan_limit},
            {"email_day_tougaos", email_day},
            {"email_day_tougaos_limit", email_limit}};
}

Json channel_record(int id, const Json& bianji, const Json& shougao_status, const std::string& email,
                    const std::string& pingtai)
{
    return {{"id", id}, {"pingtai", pingtai}, {"bianji", bianji}, {"shougao_status", shougao_status}, {"email", email}};
}

EngineTest::EngineTest()
    : engine_environment_([this](Environment& e) {
          // Calls the clock at each reading, so a set() or advance() shows at the engine's next
          // one.
          e.clock = [this] { return clock.now(); };
          e.worker_period = 5ms;
      })
{
    log.on_line([this](const LogLine& line) { journal.add("log:" + line.level + ":" + line.message); });
    service.set_json_reply(kSendRecordPath, {{"code", 200}, {"msg", "success"}});
    work_file = files.make_of_size("春天的故事.docx", 4096);
    update_plan_file_path(nullptr, kPlanId, work_file);
}

void EngineTest::TearDown()
{
    // The order matters: release() frees a send held by the test, the stop frees one waiting for
    // its signal, and only then can the worker end. The state is cleared after that, so no turn
    // loses it midway.
    sender.release();
    stop_send_email_task();
    // An EXPECT, so the cleanup below still runs when a worker hangs.
    EXPECT_TRUE(wait_until_no_worker(30s)) << "a worker did not end";
    {
        std::lock_guard lock(tougao_run_state().mutex);
        tougao_run_state().fields = RunState{};
    }
    // Drops the callback that captured the fixture; the text captured so far is still searched
    // below.
    log.on_line({});

    // The authorization code stays on the machine, whatever the test did.
    EXPECT_EQ(log.all_text().find(kAuthCode), std::string::npos) << "the authorization code was logged";
    for (const auto& request : service.requests()) {
        EXPECT_EQ(request.body.find(kAuthCode), std::string::npos) << "sent to " << request.path;
    }
    for (const char* name : {kPendingRecordsFile, kSentLedgerJournalFile}) {
        const auto bytes = read_data_file(name);
        // A test that wrote no such file has nothing to search.
        if (bytes) {
            EXPECT_EQ(bytes->find(kAuthCode), std::string::npos) << name << " holds the code";
        }
    }
}

void EngineTest::set_run(const Json& plan, const Json& channels, const Json& day_limit,
                         std::optional<TougaoTime> last_tougao_time)
{
    // One lock over all the fields, so no reader sees half of an old run and half of a new one.
    // Fields not assigned here, such as stop_event, keep their values.
    std::lock_guard lock(tougao_run_state().mutex);
    RunState& run = tougao_run_state().fields;
    run.main_self = host;
    run.cid = kCid;
    run.tougao_email = kSender;
    run.tougao_email_key = kAuthCode;
    run.tougao_plan_file_path = work_file;
    run.last_tougao_time = last_tougao_time;
    run.user_plan = plan;
    run.user_plan_channels = std::make_shared<Json>(channels);
    run.day_limit = std::make_shared<Json>(day_limit);
    // A new object, so nothing counted in an earlier run of the same test carries over.
    run.progress = std::make_shared<RunProgress>();
}

void EngineTest::use_fake_sender()
{
    change_environment(
        [this](Environment& e) { e.mail_sender = [this](const EmailParams& params) { return sender.send(params); }; });
}

void EngineTest::change_environment(std::function<void(Environment&)> change)
{
    // Held by the fixture, so the change outlasts this call; changes_ is declared after
    // engine_environment_ and is therefore undone before it.
    changes_.push_back(std::make_unique<ScopedEnvironment>(std::move(change)));
}

void EngineTest::set_worker_period(std::chrono::milliseconds period)
{
    change_environment([period](Environment& e) { e.worker_period = period; });
}

void EngineTest::set_clock(std::function<TougaoTime()> now)
{
    // Replaces the reading of TestClock: from here on, clock.set() no longer moves the engine's
    // time, and readings are journaled only if now does so.
    change_environment([now = std::move(now)](Environment& e) { e.clock = now; });
}

Json EngineTest::run_channels() const
{
    std::lock_guard lock(tougao_run_state().mutex);
    const auto& channels = tougao_run_state().fields.user_plan_channels;
    // A copy, or a null Json when the run has no channels, which differs from the empty array of a
    // list worked through.
    return channels ? *channels : Json();
}

Json EngineTest::run_day_limit() const
{
    std::lock_guard lock(tougao_run_state().mutex);
    const auto& day_limit = tougao_run_state().fields.day_limit;
    return day_limit ? *day_limit : Json();
}

std::optional<TougaoTime> EngineTest::run_last_tougao_time() const
{
    std::lock_guard lock(tougao_run_state().mutex);
    return tougao_run_state().fields.last_tougao_time;
}

Json EngineTest::pending_records() const { return outbox_as_read_now(data_dir()); }

Json EngineTest::ledger_on_disk() const { return read_as_released(data_dir()).ledger; }

std::vector<Json> EngineTest::posted(const std::string& path) const
{
    std::vector<Json> bodies;
    for (const auto& request : service.requests_to(path)) bodies.push_back(request.json());
    return bodies;
}

void EngineTest::accept_start(const Json& plan, const Json& channels, const Json& day_limit)
{
    // Only prepares the reply; the run state stays as it is until a start asks for it.
    service.set_json_reply(kRunStartPath,
                           {{"code", 200},
                            {"msg", "success"},
                            {"data", {{"plans", plan}, {"xz_channels", channels}, {"day_limit", day_limit}}}});
}
