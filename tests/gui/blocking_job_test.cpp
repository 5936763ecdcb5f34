#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>

#include "gui/tougao/blocking_job.h"

using namespace std::chrono_literals;

TEST(BlockingJob, AJobThatNeverFinishesIsAFailureAfterTheWait)
{
    const CredentialOutcome outcome = run_blocking_job([](QObject*, JobFinish) {}, 50ms);
    EXPECT_EQ(outcome.kind, CredentialOutcome::Kind::Error);
    EXPECT_EQ(outcome.error, "系统凭据存储在 50 毫秒内没有应答");
    EXPECT_EQ(timeout_message(10s), "系统凭据存储在 10 秒内没有应答");
}

TEST(BlockingJob, RunsOnItsOwnThreadWhileTheCallersEventsWait)
{
    bool ui_event_ran = false;
    QMetaObject::invokeMethod(qApp, [&] { ui_event_ran = true; }, Qt::QueuedConnection);
    QThread* job_thread = nullptr;

    // The job finishes through its own thread's event loop, as QtKeychain's do.
    const CredentialOutcome outcome = run_blocking_job(
        [&job_thread](QObject* context, JobFinish finish) {
            job_thread = QThread::currentThread();
            QTimer::singleShot(20ms, context, [finish] { finish(CredentialOutcome::found("abc")); });
        },
        10s);

    EXPECT_EQ(outcome.kind, CredentialOutcome::Kind::Value);
    EXPECT_EQ(outcome.value, "abc");
    EXPECT_NE(job_thread, QThread::currentThread());
    EXPECT_FALSE(ui_event_ran) << "the caller's event loop ran during the wait";
    EXPECT_TRUE(QTest::qWaitFor([&] { return ui_event_ran; }, 5000));
}

TEST(BlockingJob, AFinishAfterTheCallerGaveUpIsDropped)
{
    std::atomic<bool> late_finish_done = false;
    const CredentialOutcome outcome = run_blocking_job(
        [&late_finish_done](QObject* context, JobFinish finish) {
            QTimer::singleShot(100ms, context, [finish, &late_finish_done] {
                finish(CredentialOutcome::found("late"));
                late_finish_done = true;
            });
        },
        10ms);
    EXPECT_EQ(outcome.kind, CredentialOutcome::Kind::Error);
    EXPECT_TRUE(QTest::qWaitFor([&] { return late_finish_done.load(); }, 5000));
    // The next job on the same thread is served as usual.
    const CredentialOutcome next = run_blocking_job(
        [](QObject*, JobFinish finish) { finish(CredentialOutcome::not_found()); }, 10s);
    EXPECT_EQ(next.kind, CredentialOutcome::Kind::NotFound);
}
