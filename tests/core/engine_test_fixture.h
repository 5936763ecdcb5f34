// What the submission engine's tests share: a clock the test moves, a mail
// sender the test controls, the recording window, the fake service and a
// journal of everything that happened, in order.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/tougao_api/run/run_state.h"
#include "api/tougao_api/run/tougao_clock.h"
#include "api/tougao_api/service/request_bodies.h"
#include "config/environment.h"
#include "support/event_journal.h"
#include "support/fake_service.h"
#include "support/log_capture.h"
#include "support/mail_records_on_disk.h"
#include "support/recording_tougao_host.h"
#include "support/smtp_test_server.h"
#include "support/temp_data_home.h"
#include "support/work_files.h"
#include "utils/outcome.h"
#include "utils/sendEmail/email_params.h"
#include "utils/sendEmail/send_email.h"

namespace engine_test {
inline constexpr const char* kCid = "123456789012";
inline constexpr const char* kSender = smtp_test::kSender;
inline constexpr const char* kAuthCode = smtp_test::kAuthCode;
inline constexpr long long kPlanId = 57;
inline constexpr const char* kWorksName = "春天的故事";
inline constexpr const char* kSubject = "投稿：《春天的故事》";
}  // namespace engine_test

// Local wall-clock time on a day of January 2025 (no daylight-saving change near).
TougaoTime local_time(int hour, int minute, int second = 0, int day = 31);

// The engine's clock while a test runs: stands still until the test moves it,
// and journals every reading as "clock" with the reading thread.
class TestClock {
public:
    explicit TestClock(EventJournal& journal) : journal_(journal) {}
    void set(TougaoTime now);
    void advance(std::chrono::seconds by);
    TougaoTime now();
    // The threads that read the clock, one entry per reading, in order.
    std::vector<std::thread::id> readers() const;

private:
    EventJournal& journal_;
    mutable std::mutex mutex_;
    TougaoTime now_ = local_time(10, 0);
    std::vector<std::thread::id> readers_;
};

// The turn's mail sender for tests that need no real server: records each
// mail, answers with the outcome the test chose, and can hold a send open.
// Journals "send_begin:<to>" and "send_end:<to>".
class FakeMailSender {
public:
    explicit FakeMailSender(EventJournal& journal) : journal_(journal) {}
    MailSendReport send(const EmailParams& params);
    // A failure is one of this editor (the failure line, the editor dropped).
    void set_outcome(Outcome outcome);
    // Any outcome, with what it means for the run.
    void set_report(MailSendReport report);
    // Every later send waits for release() before it answers.
    void hold_until_released();
    void release();
    // Every later send waits until the signal of the worker that sends it is raised.
    void hold_until_worker_stopped();
    std::vector<EmailParams> sent() const;

private:
    EventJournal& journal_;
    mutable std::mutex mutex_;
    std::condition_variable released_signal_;
    MailSendReport report_{{true, "成功"}, {}, {}};
    enum class Hold { None, UntilReleased, UntilStopped } hold_ = Hold::None;
    bool released_ = false;
    std::vector<EmailParams> sent_;
};

Json plan_record(const Json& tougao_pl = 12, const Json& id = engine_test::kPlanId);
Json day_limit_record(int plan_day = 0, int plan_limit = 5, int email_day = 0, int email_limit = 10);
Json channel_record(int id, const Json& bianji = "张编辑", const Json& shougao_status = 1,
                    const std::string& email = "zhang@163.com", const std::string& pingtai = "起点中文网");

class EngineTest : public DataHomeTest {
protected:
    EngineTest();
    void TearDown() override;

    // The run as an accepted start leaves it (no worker): the form values,
    // the work file, last_tougao_time, the plan, the channels and the day counters.
    void set_run(const Json& plan, const Json& channels, const Json& day_limit,
                 std::optional<TougaoTime> last_tougao_time = std::nullopt);
    // Sends go to `sender` instead of send_email.
    void use_fake_sender();
    // For the rest of the test, the environment changed so as well, after the
    // fixture's own changes and the ones before.
    void change_environment(std::function<void(Environment&)> change);
    void set_worker_period(std::chrono::milliseconds period);
    void set_clock(std::function<TougaoTime()> now);

    Json run_channels() const;
    Json run_day_limit() const;
    std::optional<TougaoTime> run_last_tougao_time() const;
    // The outbox file's entries; an empty list when there is no file.
    // The outbox's pending entries on disk, as the program reads them.
    Json pending_records() const;
    // The ledger's entries on disk (list and journal), by the released build's reading.
    Json ledger_on_disk() const;
    std::vector<Json> posted(const std::string& path) const;
    // The service's run-start reply for `plan` with its channels and counters.
    void accept_start(const Json& plan, const Json& channels, const Json& day_limit);

    EventJournal journal;
    LogCapture log;
    FakeService service;
    ScopedServiceEndpoint use_service{service.endpoint(std::chrono::seconds(5))};
    TestClock clock{journal};
    FakeMailSender sender{journal};
    std::shared_ptr<RecordingTougaoHost> host = std::make_shared<RecordingTougaoHost>(journal);
    WorkFiles files;
    std::string work_file;

private:
    // The clock above, a worker that ticks every few milliseconds, the real
    // mail sender; then the test's own changes.
    ScopedEnvironment engine_environment_;
    std::vector<std::unique_ptr<ScopedEnvironment>> changes_;
};
