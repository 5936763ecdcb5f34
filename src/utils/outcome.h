// Results that cross module boundaries: a success flag and the message text the
// caller shows or logs.
#pragma once

#include <string>

struct Outcome {
    bool ok = false;
    std::string message;

    bool operator==(const Outcome&) const = default;
};
