/*
 * Chooses the server, time-outs and deadlines of a mail operation from the environment, with
 * built-in values where it sets no route.
 */
#include "utils/sendEmail/smtp_route.h"

SmtpRoute smtp_route_for(const SmtpServerRow& row)
{
    const auto env = environment();
    // An environment route is taken whole; `row` then plays no part.
    if (env->smtp_route) return *env->smtp_route;
    return SmtpRoute{row.host, SMTP_PORT, TRUSTED_CA_FILE, kSmtpTimeout, kSmtpVerdictTimeout};
}

SmtpDeadlines smtp_deadlines() { return environment()->smtp_deadlines; }

std::chrono::milliseconds verdict_timeout()
{
    const auto env = environment();
    return env->smtp_route ? env->smtp_route->verdict_timeout : kSmtpVerdictTimeout;
}

// With 5 and 10 minutes this gives 15.
std::chrono::milliseconds longest_send_email() { return environment()->smtp_deadlines.send_email + verdict_timeout(); }

std::string current_app_env() { return environment()->app_env; }
