/*
 * Turns QtKeychain's signal-driven jobs into plain calls that return a CredentialOutcome. Each
 * store method gives run_blocking_job a lambda that builds the matching job and passes it to
 * start_job, which sets it up, connects its finished signal and starts it. When the job ends,
 * outcome_of maps its error code and text to an outcome, and finish carries that back to the
 * waiting caller.
 */
#include "gui/tougao/credentials/keychain_credential_store.h"

#include <qt6keychain/keychain.h>

#include "config/settings.h"
#include "extension/log_text.h"
#include "extension/logger.h"
#include "gui/tougao/credentials/blocking_job.h"

namespace {

// QtKeychain's outcome of a finished job; `value` is read only on success.
CredentialOutcome outcome_of(const QKeychain::Job& job, const QString& value)
{
    switch (job.error()) {
    case QKeychain::NoError: return CredentialOutcome::found(value.toStdString());
    case QKeychain::EntryNotFound: return CredentialOutcome::not_found();
    default: {
        // QtKeychain's own text is English and goes to the diagnostic log only.
        logger.debug("系统凭据存储出错：" + log_text(job.errorString().toStdString()));
        // The reason is built from the error code alone, so no part of the secret can get into it.
        return CredentialOutcome::failed(keychain_error_text(job.error()));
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
    // Connected before start(), so the end of the job cannot be missed. The signal carries only
    // the base Job, which has no text, so value_of gets the concrete job captured here.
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
    return run_blocking_job(
        [service = service_, key = key_](QObject* context, JobFinish finish) {
            start_job(new QKeychain::ReadPasswordJob(service), key, std::move(finish), context,
                      [](const QKeychain::ReadPasswordJob& job) { return job.textData(); });
        },
        timeout_);
}

CredentialOutcome KeychainCredentialStore::write(const std::string& secret)
{
    // The lambda holds its own copies of the names and the secret, so it needs neither this object
    // nor the caller's string on the keychain thread.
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
    // A missing entry gives NotFound, which is_error() does not count, so saving an empty code
    // succeeds when none was stored.
    return run_blocking_job(
        [service = service_, key = key_](QObject* context, JobFinish finish) {
            start_job(new QKeychain::DeletePasswordJob(service), key, std::move(finish), context,
                      [](const QKeychain::DeletePasswordJob&) { return QString(); });
        },
        timeout_);
}

std::string keychain_error_text(int error_code)
{
    // A code without a text of its own keeps its number: 42 gives （错误码 42）.
    switch (error_code) {
    case QKeychain::AccessDeniedByUser: return "系统凭据存储拒绝了访问（访问请求被取消）";
    case QKeychain::AccessDenied: return "系统凭据存储拒绝了访问，请先解锁系统的密钥环";
    case QKeychain::NoBackendAvailable: return "找不到可用的系统凭据存储，请确认系统的密钥环服务正在运行";
    case QKeychain::NotImplemented: return "系统凭据存储不支持这项操作";
    case QKeychain::CouldNotDeleteEntry: return "无法从系统凭据存储中删除授权码";
    default: return "系统凭据存储出错（错误码 " + std::to_string(error_code) + "）";
    }
}

std::shared_ptr<CredentialStore> program_credential_store()
{
    // Built on the first call and shared by later ones, with the default wait of ten seconds.
    static const std::shared_ptr<CredentialStore> store =
        std::make_shared<KeychainCredentialStore>(QString::fromUtf8(KEYRING_SERVICE), QStringLiteral("email_key"));
    return store;
}
