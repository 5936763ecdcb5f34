#include "config/settings.h"

SmtpServerRow parse_smtp_server_row(const std::string& setting)
{
    const auto eq = setting.find('=');
    if (eq == std::string::npos) {
        return {setting, {}};
    }
    return {setting.substr(0, eq), setting.substr(eq + 1)};
}

const std::vector<SmtpServerRow>& smtp_servers()
{
    static const std::vector<SmtpServerRow> rows{
        parse_smtp_server_row(build_settings::smtp_qq),
        parse_smtp_server_row(build_settings::smtp_163),
        parse_smtp_server_row(build_settings::smtp_corp),
    };
    return rows;
}
