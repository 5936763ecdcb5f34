// The three form values, trimmed, as the credential form gives them.
#pragma once

#include <optional>
#include <string>

#include "utils/result.h"

struct FormValues {
    std::string cid;
    std::string email;
    std::string email_key;

    bool operator==(const FormValues&) const = default;
};

// The form values kept between runs, as read back: the ID and the mailbox
// from from.json, the code from the credential store.
struct StoredFormValues {
    std::optional<std::string> cid;    // absent when from.json has no such member
    std::optional<std::string> email;  // likewise
    std::string email_key;             // empty when no code is stored

    bool operator==(const StoredFormValues&) const = default;
};

// Nothing when from.json holds no data; an error when it cannot be read or
// is not a JSON object.
using FormValuesLoad = Result<std::optional<StoredFormValues>>;
