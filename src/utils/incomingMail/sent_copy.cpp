/*
 * Reads the provider's and the client's ID from the header of a Sent copy, then looks for the sent
 * entry that carries the client's ID.
 */
#include "utils/incomingMail/sent_copy.h"

#include "utils/incomingMail/header_fields.h"
#include "utils/text.h"

namespace {

std::string first_id(const MailHeader& header, std::string_view name)
{
    const auto ids = message_ids_in(header.raw_value(name).value_or(""));
    return ids.empty() ? std::string() : ids.front();
}

}  // namespace

SentCopyIds read_sent_copy(std::string_view raw_header)
{
    const MailHeader header = MailHeader::parse(raw_header);
    SentCopyIds ids;
    ids.provider_message_id = first_id(header, "Message-ID");
    ids.own_message_id = first_id(header, "X-OQ-MSGID");
    // Without X-OQ-MSGID the Message-ID is taken as the client's own, and both fields hold the
    // same ID.
    if (ids.own_message_id.empty()) ids.own_message_id = ids.provider_message_id;
    return ids;
}

std::optional<std::string> entry_of_sent_copy(const SentCopyIds& copy, const std::vector<SentMailFacts>& sent)
{
    if (copy.own_message_id.empty()) return std::nullopt;
    for (const SentMailFacts& entry : sent) {
        std::string_view own = trimmed(entry.message_id);
        // message_ids_in already took the brackets off the copy's ID, so an entry stored with them
        // has to lose them before the two are compared.
        if (own.size() >= 2 && own.front() == '<' && own.back() == '>') own = own.substr(1, own.size() - 2);
        if (!own.empty() && equal_ignoring_ascii_case(own, copy.own_message_id)) return entry.entry_key;
    }
    return std::nullopt;
}
