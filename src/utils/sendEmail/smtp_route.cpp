#include "utils/sendEmail/smtp_route.h"

#include <mutex>

namespace {

// Operations run on the UI thread and on the worker at once.
std::mutex seam_mutex;
std::optional<SmtpRoute> route_override;
std::optional<std::string> app_env_override;

}  // namespace

SmtpRoute smtp_route_for(const SmtpServerRow& row)
{
    std::lock_guard lock(seam_mutex);
    if (route_override) return *route_override;
    return SmtpRoute{row.host, SMTP_PORT, TRUSTED_CA_FILE, kSmtpTimeout};
}

void set_smtp_route_for_tests(std::optional<SmtpRoute> route)
{
    std::lock_guard lock(seam_mutex);
    route_override = std::move(route);
}

std::string current_app_env()
{
    std::lock_guard lock(seam_mutex);
    return app_env_override ? *app_env_override : std::string(APP_ENV);
}

void set_app_env_for_tests(std::optional<std::string> app_env)
{
    std::lock_guard lock(seam_mutex);
    app_env_override = std::move(app_env);
}
