// The three form values, trimmed, as the credential form gives them.
#pragma once

#include <string>

struct FormValues {
    std::string cid;
    std::string email;
    std::string email_key;

    bool operator==(const FormValues&) const = default;
};
