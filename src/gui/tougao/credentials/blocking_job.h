// Runs an asynchronous job on the keychain thread and blocks the calling
// thread until the job reports its outcome or `timeout` has passed. The
// caller's own event loop does not run meanwhile.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "gui/tougao/credentials/credential_store.h"

class QObject;

// `start` runs on the keychain thread and must arrange for `finish` to be
// called exactly once, from that thread, when the job is done. A finish
// after the time-out is dropped.
using JobFinish = std::function<void(CredentialOutcome)>;
CredentialOutcome run_blocking_job(const std::function<void(QObject* context, JobFinish finish)>& start,
                                   std::chrono::milliseconds timeout);

// Why a job that did not finish in time failed, e.g. "系统凭据存储在 10 秒内没有应答".
std::string timeout_message(std::chrono::milliseconds timeout);
