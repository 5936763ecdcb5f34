// A window closed while a worker is sending: a mail whose final "." has not
// left when the close is decided is stopped before it, whatever the worker
// does in the span before the program ends; one whose "." has left is
// waited for; a worker of a later start sends as before.
#include <gtest/gtest.h>

#include "api/tougao_api/engine/final_dot_gate.h"
#include "api/tougao_api/engine/worker.h"
#include "api/tougao_api/records/sent_ledger.h"
#include "api/tougao_api/records/sent_mail_guard.h"
#include "api/tougao_api/run/turn_checkpoints.h"
#include "engine_test_fixture.h"
#include "support/scoped_engine.h"

using namespace std::chrono_literals;
using namespace engine_test;

namespace {

class FinalDotAtClose : public EngineTest {
protected:
    FinalDotAtClose()
    {
        use_fake_sender();
        clock.set(local_time(10, 0));
        set_run(plan_record(11), Json::array({channel_record(301), channel_record(302, "李编辑", 1, "li@163.com")}),
                day_limit_record(), local_time(9, 58));
    }

    // As the window's close does it: the gate first, then the worker's stop.
    bool close_the_window()
    {
        const bool dot_left = close_final_dots();
        std::shared_ptr<StopSignal> signal;
        {
            std::lock_guard lock(tougao_run_state().mutex);
            signal = tougao_run_state().fields.stop_event;
        }
        signal->raise();
        return dot_left;
    }

    bool sent_line_written() const
    {
        for (const auto& line : host->messages()) {
            if (line.find("投稿成功") != std::string::npos) return true;
        }
        return false;
    }
};

}  // namespace

TEST_F(FinalDotAtClose, AMailWhoseDotHasNotLeftIsStoppedBeforeIt)
{
    sender.hold_until_released();
    start_send_email_task();
    ASSERT_TRUE(journal.wait_until([&] { return journal.count("send_begin:zhang@163.com") == 1; }, 30s));

    // Decided while the message is still going up: nothing to wait for.
    EXPECT_FALSE(close_the_window());
    // The worker gets to its final "." only now, in the span before the end.
    sender.release();
    ASSERT_TRUE(wait_until_no_worker(30s));

    EXPECT_FALSE(sent_line_written());
    EXPECT_FALSE(verdict_awaited());
    EXPECT_EQ(ledger_on_disk(), Json::array()) << "nothing in flight: the server has nothing";
    EXPECT_TRUE(service.requests_to(kSendRecordPath).empty());
    EXPECT_EQ(run_channels().size(), 2u) << "the editor stays first for the next start";
    ASSERT_FALSE(host->messages().empty());
    EXPECT_EQ(host->messages().front().rfind("《春天的故事》投稿邮件没有发出，平台：起点中文网", 0), 0u)
        << host->messages().front();
}

TEST_F(FinalDotAtClose, AMailWhoseDotHasLeftIsWaitedFor)
{
    // Held once the server has taken the mail, before its verdict is settled
    // on disk: the "." has left.
    std::mutex mutex;
    std::condition_variable changed;
    bool at_checkpoint = false;
    bool go_on = false;
    change_environment([&](Environment& e) {
        e.turn_checkpoint = [&](TurnCheckpoint point) {
            if (point != TurnCheckpoint::MailRecorded) return;
            std::unique_lock lock(mutex);
            at_checkpoint = true;
            changed.notify_all();
            changed.wait(lock, [&] { return go_on; });
        };
    });
    start_send_email_task();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 30s, [&] { return at_checkpoint; }));
    }
    EXPECT_TRUE(close_the_window());
    {
        std::lock_guard lock(mutex);
        go_on = true;
    }
    changed.notify_all();
    EXPECT_TRUE(wait_for_verdict(30s));
    ASSERT_TRUE(wait_until_no_worker(30s));
    EXPECT_TRUE(sent_line_written()) << "the mail went and was recorded as sent";
}

TEST_F(FinalDotAtClose, AWorkerOfALaterStartSendsAsBefore)
{
    EXPECT_FALSE(close_the_window());
    stop_send_email_task();
    ASSERT_TRUE(wait_until_no_worker(30s));
    // A new start makes a new worker with a signal of its own.
    start_send_email_task();
    ASSERT_TRUE(journal.wait_until([&] { return sent_line_written(); }, 30s));
}
