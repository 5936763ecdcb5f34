#include "utils/readEmail/imap_route.h"

#include "config/settings.h"
#include "utils/text.h"

std::optional<ImapRoute> imap_route_for(const std::string& mailbox)
{
    const size_t at = mailbox.rfind('@');
    if (at == std::string::npos || at + 1 >= mailbox.size()) return std::nullopt;
    const std::string domain = mailbox.substr(at + 1);
    for (const SmtpServerRow& row : imap_servers()) {
        if (row.host.empty() || !equal_ignoring_ascii_case(row.domain, domain)) continue;
        const auto env = environment();
        if (env->imap_route) return *env->imap_route;
        return ImapRoute{row.host, IMAP_PORT, TRUSTED_CA_FILE, kImapTimeout};
    }
    return std::nullopt;
}
