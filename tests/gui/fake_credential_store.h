// A credential store for tests: keeps the secret in memory, counts the
// calls, and can play a store that cannot be reached.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gui/tougao/credentials/credential_store.h"

class FakeCredentialStore : public CredentialStore {
public:
    std::optional<std::string> secret;
    // When set, every call fails with this reason, like a machine without
    // a Secret Service.
    std::optional<std::string> unreachable;
    int reads = 0;
    int writes = 0;
    int removes = 0;
    std::vector<std::string> calls;  // "read", "write", "remove", in order

    CredentialOutcome read() override
    {
        ++reads;
        calls.push_back("read");
        if (unreachable) return CredentialOutcome::failed(*unreachable);
        return secret ? CredentialOutcome::found(*secret) : CredentialOutcome::not_found();
    }
    CredentialOutcome write(const std::string& value) override
    {
        ++writes;
        calls.push_back("write");
        if (unreachable) return CredentialOutcome::failed(*unreachable);
        secret = value;
        return CredentialOutcome::found({});
    }
    CredentialOutcome remove() override
    {
        ++removes;
        calls.push_back("remove");
        if (unreachable) return CredentialOutcome::failed(*unreachable);
        const bool was_there = secret.has_value();
        secret.reset();
        return was_there ? CredentialOutcome::found({}) : CredentialOutcome::not_found();
    }
};
