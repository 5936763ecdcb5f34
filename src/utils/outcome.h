// The outcome pair, a success flag with a message text that goes with
// success too. send_email and check_smtp_connection answer with one ("成功",
// "连接成功"), and the caller shows or logs the message; a step with nothing
// to say when it succeeds answers with a Status (utils/result.h) instead.
#pragma once

#include <string>

struct Outcome {
    bool ok = false;
    std::string message;

    bool operator==(const Outcome&) const = default;
};
