/*
 * Reads, writes and deletes one secret in the platform's credential store through QtKeychain,
 * making its asynchronous jobs look like plain blocking calls. Each operation passes
 * run_blocking_job a starter that builds the matching job on the keychain thread; start_job
 * configures and launches it, and outcome_of turns its result into the CredentialOutcome that
 * wakes the caller.
 */
#include "gui/tougao/keychain_credential_store.h"

#include <qt6keychain/keychain.h>

#include "config/settings.h"
#include "gui/tougao/blocking_job.h"

namespace {

// QtKeychain's outcome of a finished job; `value` is read only on success.
CredentialOutcome outcome_of(const QKeychain::Job& job, const QString& value)
{
    switch (job.error()) {
    case QKeychain::NoError: return CredentialOutcome::found(value.toStdString());
    case QKeychain::EntryNotFound: return CredentialOutcome::not_found();
    default: {
        const QString reason = job.errorString();
        // An empty error string is replaced by a text with the numeric code, so the user's message
        // never lacks a reason.
        return CredentialOutcome::failed(reason.isEmpty() ? "系统凭据存储出错（错误码 " +
                                                                std::to_string(static_cast<int>(job.error())) + "）"
                                                          : reason.toStdString());
    }
    }
}

// Starts `job` on the keychain thread and hands its outcome to `finish`.
// The job deletes itself once it has finished.
template <typename JobType, typename ValueOf>
void start_job(JobType* job, const QString& key, JobFinish finish, QObject* context, ValueOf value_of)
{
    job->setKey(key);
    job->setAutoDelete(true);
    // Never a plain-text file beside the keychain: the code rests nowhere else.
    job->setInsecureFallback(false);
    // Connected before start() so that no finish is missed. With `context` as receiver the handler
    // runs on the keychain thread, as JobFinish demands.
    QObject::connect(
        job, &QKeychain::Job::finished, context,
        [job, finish = std::move(finish), value_of](QKeychain::Job*) { finish(outcome_of(*job, value_of(*job))); });
    job->start();
}

}  // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service, QString key, std::chrono::milliseconds timeout)
    : service_(std::move(service)), key_(std::move(key)), timeout_(timeout)
{
}

CredentialOutcome KeychainCredentialStore::read()
{
    // The starter copies service and key instead of capturing `this`, since after a time-out it
    // may still run when the caller has moved on.
    return run_blocking_job(
        [service = service_, key = key_](QObject* context, JobFinish finish) {
            start_job(new QKeychain::ReadPasswordJob(service), key, std::move(finish), context,
                      [](const QKeychain::ReadPasswordJob& job) { return job.textData(); });
        },
        timeout_);
}

CredentialOutcome KeychainCredentialStore::write(const std::string& secret)
{
    // A time-out does not cancel the job: a write reported as failed may still reach the store
    // later.
    return run_blocking_job(
        [service = service_, key = key_, text = QString::fromStdString(secret)](QObject* context, JobFinish finish) {
            auto* job = new QKeychain::WritePasswordJob(service);
            job->setTextData(text);
            start_job(job, key, std::move(finish), context,
                      [](const QKeychain::WritePasswordJob&) { return QString(); });
        },
        timeout_);
}

CredentialOutcome KeychainCredentialStore::remove()
{
    // Removing a missing entry gives NotFound, which is_error() does not count as a failure, so
    // saving an empty code twice succeeds.
    return run_blocking_job(
        [service = service_, key = key_](QObject* context, JobFinish finish) {
            start_job(new QKeychain::DeletePasswordJob(service), key, std::move(finish), context,
                      [](const QKeychain::DeletePasswordJob&) { return QString(); });
        },
        timeout_);
}

std::shared_ptr<CredentialStore> program_credential_store()
{
    // Built on the first call and shared by every later one.
    static const std::shared_ptr<CredentialStore> store =
        std::make_shared<KeychainCredentialStore>(QString::fromUtf8(KEYRING_SERVICE), QStringLiteral("email_key"));
    return store;
}
