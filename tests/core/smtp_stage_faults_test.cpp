// Every stage of the SMTP exchange meeting every fault, over real sockets:
// the aiosmtpd test server over implicit TLS resets, closes, falls silent or
// gives an odd reply at one stage of the first connection, and the real
// worker goes on through two editors. Whatever the fault, checked on what
// the server stored:
//   - no editor has two stored mails;
//   - every stored mail is in the ledger, sent or of unknown outcome, and no
//     record is posted for a mail the server does not have;
//   - no editor is dropped: a fault before the final "." is tried again and
//     the mail goes out later; after the "." the mail is either accepted or
//     left in doubt, never sent a second time.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "api/tougao_api/engine/run_start.h"
#include "api/tougao_api/engine/worker.h"
#include "api/tougao_api/records/sent_ledger.h"
#include "engine_test_fixture.h"

using namespace std::chrono_literals;
using namespace engine_test;

namespace {

const Json kZhang = channel_record(301, "张编辑", 1, "zhang@163.com", "起点中文网");
const Json kLi = channel_record(302, "李编辑", 1, "li@163.com", "晋江文学城");

// What the server must hold of the editor whose mail met the fault, and what
// the ledger says of it, once the run is over.
enum class Truth {
    MailedLater,  // nothing stored at the fault; the editor's one mail came on a later try
    Accepted,     // stored at the fault and taken as accepted
    InDoubt,      // stored at the fault, no verdict heard: left uncertain, never sent again
};

struct StageFault {
    const char* name;
    const char* stage;
    const char* fault;
    Truth truth;
};

std::ostream& operator<<(std::ostream& out, const StageFault& c) { return out << c.name; }

const StageFault kStageFaults[] = {
    {"EhloReset", "EHLO", "RESET", Truth::MailedLater},
    {"EhloClose", "EHLO", "CLOSE", Truth::MailedLater},
    {"EhloSilent", "EHLO", "SILENT", Truth::MailedLater},
    {"EhloNoCode", "EHLO", "hello without a code", Truth::MailedLater},
    {"AuthReset", "AUTH", "RESET", Truth::MailedLater},
    {"AuthClose", "AUTH", "CLOSE", Truth::MailedLater},
    {"AuthSilent", "AUTH", "SILENT", Truth::MailedLater},
    {"AuthTryLater", "AUTH", "454 4.7.0 Temporary authentication failure", Truth::MailedLater},
    {"MailReset", "MAIL", "RESET", Truth::MailedLater},
    {"MailClose", "MAIL", "CLOSE", Truth::MailedLater},
    {"MailSilent", "MAIL", "SILENT", Truth::MailedLater},
    {"MailNoCode", "MAIL", "sender noted, no code", Truth::MailedLater},
    {"RcptReset", "RCPT", "RESET", Truth::MailedLater},
    {"RcptClose", "RCPT", "CLOSE", Truth::MailedLater},
    {"RcptSilent", "RCPT", "SILENT", Truth::MailedLater},
    {"RcptTryLater", "RCPT", "451 4.3.0 Try again later", Truth::MailedLater},
    {"DataReset", "DATA", "RESET", Truth::MailedLater},
    {"DataClose", "DATA", "CLOSE", Truth::MailedLater},
    {"DataSilent", "DATA", "SILENT", Truth::MailedLater},
    {"DataTryLater", "DATA", "451 4.3.0 Try again later", Truth::MailedLater},
    {"DotRefusedForNow", "DOT", "451 4.3.0 Try again later", Truth::MailedLater},
    {"DotResetAfterStoring", "DOT", "RESET", Truth::InDoubt},
    {"DotCloseAfterStoring", "DOT", "CLOSE", Truth::InDoubt},
    {"DotSilentAfterStoring", "DOT", "SILENT", Truth::InDoubt},
    {"DotOtherPositiveCode", "DOT", "251 2.0.0 queued", Truth::Accepted},
    {"DotIntermediateCode", "DOT", "354 odd", Truth::InDoubt},
    {"DotNoCode", "DOT", "queued, no code", Truth::InDoubt},
};

class SmtpStageFaults : public EngineTest, public ::testing::WithParamInterface<StageFault> {
protected:
    SmtpStageFaults()
    {
        set_worker_period(20ms);
        service.set_json_reply(kPlanStatusPath, {{"code", 200}, {"msg", "success"}});
        // Each reading of the clock an hour after the one before: every tick is
        // due, whatever back-off the fault brought.
        set_clock([this] {
            std::lock_guard lock(clock_mutex_);
            now_ += 61min;
            return now_;
        });
    }

    // One server for the whole table: its start costs more than a case.
    static void SetUpTestSuite() { server_ = new SmtpTestServer(); }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }

    // The editors' mails that arrived since `from` messages had.
    static std::map<std::string, int> stored_since(size_t from)
    {
        std::map<std::string, int> stored;
        const std::vector<ReceivedMail> mails = server_->messages();
        for (size_t i = from; i < mails.size(); ++i) {
            for (const std::string& to : mails[i].rcpt_tos) ++stored[to];
        }
        return stored;
    }

    static SmtpTestServer* server_;
    std::mutex clock_mutex_;
    TougaoTime now_ = local_time(10, 0);
};

SmtpTestServer* SmtpStageFaults::server_ = nullptr;

std::optional<SentMailState> ledger_state(const Json& channel)
{
    const Result<SentMailHit> hit = find_sent_mail(kPlanId, channel["id"], channel["email"].get<std::string>());
    if (!hit || !hit->found || !hit->same_channel) return std::nullopt;
    return hit->found->state;
}

}  // namespace

TEST_P(SmtpStageFaults, NoEditorIsMailedTwiceOrLostAndTheLedgerHoldsWhatTheServerHas)
{
    const StageFault& c = GetParam();
    const size_t mails_before = server_->messages().size();
    const int faults_before = server_->faults_met();
    server_->arm_stage_faults({{c.stage, c.fault}});
    // A silent server costs one time-out; keep it short.
    ScopedSmtpRoute route(server_->route(1s));

    accept_start(plan_record(12), Json::array({kZhang, kLi}), day_limit_record(0, 20, 0, 20));
    start_tougao_api(host, {{kCid, kSender, kAuthCode}, "57", work_file});
    // Li is mailed after Zhang, whatever became of Zhang's mail.
    ASSERT_TRUE(journal.wait_until([&] { return stored_since(mails_before)["li@163.com"] >= 1; }, 60s))
        << "the run stalled after the fault";
    ASSERT_TRUE(journal.wait_until(
        [&] { return posted(kSendRecordPath).size() >= (c.truth == Truth::InDoubt ? 1u : 2u); }, 30s));
    stop_send_email_task();
    ASSERT_TRUE(wait_until_no_worker(30s));
    server_->arm_stage_faults({});

    EXPECT_GE(server_->faults_met(), faults_before + 1) << "the fault was never reached";
    std::map<std::string, int> stored = stored_since(mails_before);
    EXPECT_EQ(stored["zhang@163.com"], 1) << "the editor whose mail met the fault";
    EXPECT_EQ(stored["li@163.com"], 1);

    EXPECT_EQ(ledger_state(kLi), SentMailState::Sent);
    std::map<Json, int> records;
    for (const Json& record : posted(kSendRecordPath)) ++records[record["channelid"]];
    EXPECT_EQ(records[kLi["id"]], 1);
    if (c.truth == Truth::InDoubt) {
        EXPECT_EQ(ledger_state(kZhang), SentMailState::Uncertain);
        EXPECT_EQ(records[kZhang["id"]], 0) << "no record for a mail whose outcome is unknown";
    } else {
        EXPECT_EQ(ledger_state(kZhang), SentMailState::Sent);
        EXPECT_EQ(records[kZhang["id"]], 1);
    }
    EXPECT_EQ(journal.count("activity:《春天的故事》投稿失败*"), 0u) << "no editor dropped for the server's fault";
}

INSTANTIATE_TEST_SUITE_P(EveryStage, SmtpStageFaults, ::testing::ValuesIn(kStageFaults),
                         [](const auto& info) { return std::string(info.param.name); });
