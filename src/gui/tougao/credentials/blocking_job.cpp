#include "gui/tougao/credentials/blocking_job.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace {

// One thread for every keychain job of the process. QtKeychain queues its
// jobs through a process-wide object that belongs to the thread of the first
// job ever started; were that thread to end, later jobs would wait forever
// for a queue that no longer turns. So the thread is made once and lives
// until the application object goes away.
struct KeychainThread {
    QThread* thread = nullptr;
    QObject* context = nullptr;  // lives in `thread`; jobs are started through it
};

std::mutex keychain_thread_mutex;
KeychainThread* keychain_thread = nullptr;

void stop_keychain_thread()
{
    std::lock_guard lock(keychain_thread_mutex);
    if (keychain_thread == nullptr) return;
    keychain_thread->thread->quit();
    // A job stuck in the platform's store must not hold up the program's
    // exit; such a thread is left to end with the process.
    if (keychain_thread->thread->wait(2000)) {
        delete keychain_thread->context;
        delete keychain_thread->thread;
    }
    delete keychain_thread;
    keychain_thread = nullptr;
}

// The context object on the running keychain thread, started on first use;
// null once the application is shutting down.
QObject* keychain_context()
{
    std::lock_guard lock(keychain_thread_mutex);
    if (keychain_thread == nullptr) {
        if (QCoreApplication::instance() == nullptr || QCoreApplication::closingDown()) return nullptr;
        keychain_thread = new KeychainThread;
        keychain_thread->thread = new QThread;
        keychain_thread->thread->setObjectName(QStringLiteral("keychain"));
        keychain_thread->context = new QObject;
        keychain_thread->context->moveToThread(keychain_thread->thread);
        keychain_thread->thread->start();
        qAddPostRoutine(stop_keychain_thread);
    }
    return keychain_thread->context;
}

// What a blocked caller and the job share. The caller may have given up by
// the time the job finishes, so it is owned by both.
struct PendingJob {
    std::mutex mutex;
    std::condition_variable finished;
    std::optional<CredentialOutcome> outcome;
};

}  // namespace

std::string timeout_message(std::chrono::milliseconds timeout)
{
    const auto ms = timeout.count();
    const std::string span = ms % 1000 == 0 ? std::to_string(ms / 1000) + " 秒" : std::to_string(ms) + " 毫秒";
    return "系统凭据存储在 " + span + "内没有应答";
}

CredentialOutcome run_blocking_job(const std::function<void(QObject* context, JobFinish finish)>& start,
                                   std::chrono::milliseconds timeout)
{
    QObject* context = keychain_context();
    if (context == nullptr) return CredentialOutcome::failed("程序正在退出，系统凭据存储不再可用");
    if (QThread::currentThread() == context->thread()) {
        // Waiting here would keep the job's own thread from ever finishing it.
        return CredentialOutcome::failed("凭据存储不能在它自己的线程上等待");
    }

    auto pending = std::make_shared<PendingJob>();
    JobFinish finish = [pending](CredentialOutcome outcome) {
        std::lock_guard lock(pending->mutex);
        if (pending->outcome) return;  // the caller has already given up
        pending->outcome = std::move(outcome);
        pending->finished.notify_all();
    };
    QMetaObject::invokeMethod(
        context, [start, context, finish] { start(context, finish); }, Qt::QueuedConnection);

    std::unique_lock lock(pending->mutex);
    if (!pending->finished.wait_for(lock, timeout, [&] { return pending->outcome.has_value(); })) {
        // Marks the job as answered, so its late finish is dropped.
        pending->outcome = CredentialOutcome::failed(timeout_message(timeout));
    }
    return *pending->outcome;
}
