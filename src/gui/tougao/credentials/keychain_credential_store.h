// The credential store on the platform's keychain (Secret Service on Linux,
// Keychain on macOS, Credential Manager on Windows) through QtKeychain.
//
// QtKeychain's jobs are asynchronous and finish through the event loop of
// the thread that started them. Spinning a nested loop on the UI thread
// would let a second click or a queued call run in the middle of a save, so
// the jobs run on one thread of their own and the caller blocks, with a
// bounded wait, until the job has finished. A store that never answers thus
// comes back as an error instead of a hung window.
#pragma once

#include <QString>
#include <chrono>
#include <memory>

#include "gui/tougao/credentials/credential_store.h"

// What a failed keychain job means, for the author, by QtKeychain's error
// code (QKeychain::Error); QtKeychain's own texts are English.
std::string keychain_error_text(int error_code);

class KeychainCredentialStore : public CredentialStore {
public:
    // `service` and `key` name the entry; tests use their own names so they
    // never touch a real user's code.
    KeychainCredentialStore(QString service, QString key, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    CredentialOutcome read() override;
    CredentialOutcome write(const std::string& secret) override;
    CredentialOutcome remove() override;

private:
    QString service_;
    QString key_;
    std::chrono::milliseconds timeout_;
};

// The program's entry: service KEYRING_SERVICE ("ScrivoraClient" unless the
// build names another), key "email_key".
std::shared_ptr<CredentialStore> program_credential_store();
