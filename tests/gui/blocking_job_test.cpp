/*
 * Checks that run_blocking_job() hands a job to another thread and holds the caller until the job
 * calls its finish or the wait runs out. The outcome comes back as the return value, with a
 * timeout reported as an error. The cases cover a finish that never comes, one that comes through
 * the job thread's event loop, and one that comes too late.
 */
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <mutex>

#include "gui/tougao/credentials/blocking_job.h"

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
    // Queued before the job starts, so it would run during the wait if the caller's event loop
    // were turning. The last check then shows it was only held back, not lost.
    QMetaObject::invokeMethod(
        qApp, [&] { ui_event_ran = true; }, Qt::QueuedConnection);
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
    // The job keeps its finish and is done only after the caller has given up.
    std::mutex mutex;
    JobFinish kept;
    QObject* job_context = nullptr;
    const CredentialOutcome outcome = run_blocking_job(
        [&](QObject* context, JobFinish finish) {
            // The test's thread reads both variables too, so each access takes the mutex.
            std::lock_guard lock(mutex);
            kept = std::move(finish);
            job_context = context;
        },
        10ms);
    EXPECT_EQ(outcome.kind, CredentialOutcome::Kind::Error);

    // After a 10 ms wait the job may not even have started, so its context must be seen before
    // anything is posted to it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            std::lock_guard lock(mutex);
            return job_context != nullptr;
        },
        5000));
    std::atomic<bool> late_finish_done = false;
    // Posting to the context makes the late finish run on the job's thread, as a real one would.
    QMetaObject::invokeMethod(
        job_context,
        [&] {
            std::lock_guard lock(mutex);
            kept(CredentialOutcome::found("late"));
            late_finish_done = true;
        },
        Qt::QueuedConnection);
    EXPECT_TRUE(QTest::qWaitFor([&] { return late_finish_done.load(); }, 5000));

    // The next job on the same thread is served as usual.
    const CredentialOutcome next =
        run_blocking_job([](QObject*, JobFinish finish) { finish(CredentialOutcome::not_found()); }, 10s);
    EXPECT_EQ(next.kind, CredentialOutcome::Kind::NotFound);
}
