/*
 * Puts a hand-moved clock and a chosen worker period in place for a test and winds the engine down
 * afterwards. The engine may read the clock from a worker thread, so now() and advance() share a
 * mutex.
 */
#include "support/scoped_engine.h"

#include <gtest/gtest.h>
#include <QCoreApplication>

#include <ctime>

#include "api/tougao_api/engine/worker.h"
#include "api/tougao_api/run/run_state.h"

TougaoTime local_date_time(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // Leaves it to mktime to decide whether summer time holds on that date.
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

// The clock calls back into this object, so scope_ is declared last: it is set up after now_ and
// undone before it goes.
ScopedEngine::ScopedEngine(TougaoTime start, std::chrono::milliseconds worker_period)
    : now_(start), scope_([this, worker_period](Environment& e) {
          e.clock = [this] { return now(); };
          e.worker_period = worker_period;
      })
{
}

ScopedEngine::~ScopedEngine()
{
    stop_send_email_task();
    // A worker may be waiting for the UI thread to take one of its lines, so
    // the UI thread's events go on being served while it ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Timed by the steady clock, since the engine's own stands still here.
    bool ended = wait_until_no_worker(std::chrono::milliseconds(20));
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ended = wait_until_no_worker(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(ended) << "a worker did not end";
    std::lock_guard lock(tougao_run_state().mutex);
    tougao_run_state().fields = RunState{};
}

TougaoTime ScopedEngine::now() const
{
    std::lock_guard lock(mutex_);
    return now_;
}

void ScopedEngine::advance(std::chrono::seconds by)
{
    std::lock_guard lock(mutex_);
    now_ += by;
}
