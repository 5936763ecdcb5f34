// The author settles a mail of unknown outcome in the plan's history: each
// answer's effect on the ledger, the outbox and the next run, and the run's
// summary while such a mail is unsettled.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "api/tougao_api/engine/run_start.h"
#include "api/tougao_api/engine/worker.h"
#include "api/tougao_api/records/sent_ledger.h"
#include "api/tougao_api/records/submission_history.h"
#include "api/tougao_api/records/unknown_outcome_resolution.h"
#include "api/tougao_api/service/request_bodies.h"
#include "engine_test_fixture.h"
#include "support/scoped_engine.h"
#include "support/test_certificates.h"

using namespace std::chrono_literals;
using namespace engine_test;

namespace {

const Json kZhang = channel_record(301, "张编辑", 1, "zhang@163.com", "起点中文网");
const Json kLi = channel_record(302, "李编辑", 1, "li@163.com", "晋江文学城");

class UnknownOutcomeAnswers : public EngineTest {
protected:
    UnknownOutcomeAnswers()
    {
        set_worker_period(20ms);
        service.set_json_reply(kPlanStatusPath, {{"code", 200}, {"msg", "success"}});
        service.set_json_reply(kSendRecordPath, {{"code", 200}, {"msg", "success"}});
        set_clock([this] {
            std::lock_guard lock(clock_mutex_);
            now_ += 61min;
            return now_;
        });
    }

    // A run over `channels` to its end on `server`.
    void run(const Json& channels, SmtpTestServer& server)
    {
        const ScopedSmtpRoute route(server.route(5s));
        const size_t ends = host->stop_handovers().size();
        accept_start(plan_record(12), channels, day_limit_record(0, 20, 0, 20));
        start_tougao_api(host, {{kCid, kSender, kAuthCode}, "57", work_file});
        ASSERT_TRUE(journal.wait_until([&] { return host->stop_handovers().size() > ends; }, 60s));
        stop_send_email_task();
        ASSERT_TRUE(wait_until_no_worker(30s));
    }

    // A first run in which zhang's server hangs up after the final ".".
    void leave_zhang_unknown()
    {
        SmtpServerOptions options;
        options.data_end_replies["zhang@163.com"] = "CLOSE";
        SmtpTestServer server(options);
        run(Json::array({kZhang, kLi}), server);
        ASSERT_EQ(zhang_row().delivery, HistoryDelivery::Unknown);
    }

    HistoryRow zhang_row()
    {
        const Result<std::vector<HistoryRow>> rows = load_submission_history(kPlanId);
        EXPECT_TRUE(rows.ok());
        for (const HistoryRow& row : *rows) {
            if (row.bianji_email == "zhang@163.com") return row;
        }
        ADD_FAILURE() << "no row of zhang@163.com";
        return {};
    }

    size_t record_posts_of(int channelid) const
    {
        size_t count = 0;
        for (const Json& record : posted(kSendRecordPath)) count += record["channelid"] == channelid ? 1 : 0;
        return count;
    }

    static std::map<std::string, int> mails_per_editor(const SmtpTestServer& server)
    {
        std::map<std::string, int> count;
        for (const ReceivedMail& mail : server.messages()) {
            for (const std::string& to : mail.rcpt_tos) ++count[to];
        }
        return count;
    }

    std::mutex clock_mutex_;
    TougaoTime now_ = local_time(10, 0);
};

}  // namespace

TEST_F(UnknownOutcomeAnswers, ARunLeavingOneUnknownSaysHowManyAndWhereInsteadOfCongratulating)
{
    leave_zhang_unknown();
    EXPECT_EQ(journal.count("activity:恭喜您*"), 0u);
    EXPECT_EQ(journal.count("activity:《春天的故事》投稿已经结束，其中 1 位编辑的投递结果未知。请在邮箱的「已发送」中"
                            "核对，再双击表格中该计划的行，在投稿记录中确认这些邮件是否发出"),
              1u);

    // The next run passes over that editor and counts them under 结果未知, not 跳过.
    SmtpTestServer server;
    run(Json::array({kZhang}), server);
    EXPECT_EQ(server.messages().size(), 0u);
    EXPECT_EQ(journal.count("activity:本次投稿共成功投递 0 位编辑，失败 0 位，跳过 0 位，结果未知 1 位"), 1u);
    EXPECT_EQ(journal.count("activity:《春天的故事》投稿已经结束，其中 1 位编辑*"), 2u);
}

TEST_F(UnknownOutcomeAnswers, FoundInTheSentFolderMakesTheEntrySentAndItsRecordReachesTheService)
{
    leave_zhang_unknown();
    EXPECT_EQ(record_posts_of(301), 0u);
    const HistoryRow unknown = zhang_row();
    ASSERT_TRUE(unknown_outcome_answerable(kPlanId, unknown.key));

    const Status answered = resolve_unknown_outcome(kPlanId, unknown.key, UnknownOutcomeAnswer::FoundInSentFolder);
    ASSERT_TRUE(answered.ok()) << answered.error();
    EXPECT_EQ(zhang_row().delivery, HistoryDelivery::Delivered);
    ASSERT_EQ(pending_records().size(), 1u);
    EXPECT_EQ(pending_records()[0]["record"]["channelid"], 301);
    // Settled once: a second answer changes nothing.
    EXPECT_FALSE(unknown_outcome_answerable(kPlanId, unknown.key));
    EXPECT_FALSE(resolve_unknown_outcome(kPlanId, unknown.key, UnknownOutcomeAnswer::NotSent).ok());
    EXPECT_EQ(pending_records().size(), 1u);

    // The next run's first tick posts the record; the editor gets no mail.
    SmtpTestServer server;
    run(Json::array({kZhang}), server);
    EXPECT_EQ(server.messages().size(), 0u);
    EXPECT_EQ(record_posts_of(301), 1u);
    EXPECT_EQ(pending_records(), Json::array());
    const HistoryRow settled = zhang_row();
    EXPECT_TRUE(settled.reported);
    EXPECT_EQ(history_state_text(settled), "已投递，已上报");
}

TEST_F(UnknownOutcomeAnswers, NotSentKeepsTheEntryAndTheNextRunMailsThatEditorOnce)
{
    leave_zhang_unknown();
    const HistoryRow unknown = zhang_row();

    const Status answered = resolve_unknown_outcome(kPlanId, unknown.key, UnknownOutcomeAnswer::NotSent);
    ASSERT_TRUE(answered.ok()) << answered.error();
    EXPECT_EQ(zhang_row().delivery, HistoryDelivery::ConfirmedNotSent);
    EXPECT_EQ(pending_records(), Json::array());

    SmtpTestServer server;
    run(Json::array({kZhang}), server);
    run(Json::array({kZhang}), server);  // the service lost the record: still one mail
    EXPECT_EQ(mails_per_editor(server), (std::map<std::string, int>{{"zhang@163.com", 1}}));
    EXPECT_GE(record_posts_of(301), 1u);

    // The history keeps the mail that never went and shows the new one.
    const Result<std::vector<HistoryRow>> rows = load_submission_history(kPlanId);
    ASSERT_TRUE(rows.ok());
    std::vector<std::string> zhang_states;
    for (const HistoryRow& row : *rows) {
        if (row.bianji_email == "zhang@163.com") zhang_states.push_back(history_state_text(row));
    }
    EXPECT_EQ(zhang_states, (std::vector<std::string>{"已投递，已上报", "已确认未发出"}));
}

TEST_F(UnknownOutcomeAnswers, AnAcceptedMailCannotBeAnswered)
{
    SmtpTestServer server;
    run(Json::array({kZhang}), server);
    const HistoryRow sent = zhang_row();
    ASSERT_EQ(sent.delivery, HistoryDelivery::Delivered);
    EXPECT_FALSE(unknown_outcome_answerable(kPlanId, sent.key));
    EXPECT_FALSE(resolve_unknown_outcome(kPlanId, sent.key, UnknownOutcomeAnswer::NotSent).ok());
    EXPECT_FALSE(resolve_unknown_outcome(kPlanId, "no-such-key", UnknownOutcomeAnswer::FoundInSentFolder).ok());
    EXPECT_EQ(zhang_row().delivery, HistoryDelivery::Delivered);
}
