// Where the mailbox authorization code rests between runs: one secret of the
// program in the platform's credential store. Nothing else ever holds it on
// disk, so there is no fallback store.
#pragma once

#include <string>

// What one call of the store came to. A missing entry is its own outcome,
// not an error: a user who never saved a code is no failure.
struct CredentialOutcome {
    enum class Kind { Value, NotFound, Error };
    Kind kind = Kind::Error;
    std::string value;  // the secret, for Value
    std::string error;  // the reason, for Error; never holds the secret

    static CredentialOutcome found(std::string secret) { return {Kind::Value, std::move(secret), {}}; }
    static CredentialOutcome not_found() { return {Kind::NotFound, {}, {}}; }
    static CredentialOutcome failed(std::string reason) { return {Kind::Error, {}, std::move(reason)}; }

    bool is_error() const { return kind == Kind::Error; }
};

// The program's one entry. Every call blocks its caller until the store has
// answered or given up; none throws.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // Value, NotFound, or Error.
    virtual CredentialOutcome read() = 0;
    // Puts `secret` in place of what was there. Value (with no text) or Error.
    virtual CredentialOutcome write(const std::string& secret) = 0;
    // Deletes the entry. Value or NotFound when it is gone, Error otherwise.
    virtual CredentialOutcome remove() = 0;
};
