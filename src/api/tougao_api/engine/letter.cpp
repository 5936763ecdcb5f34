#include "api/tougao_api/engine/letter.h"

namespace {

size_t placeholder_count(std::string_view text)
{
    size_t count = 0;
    for (size_t at = text.find(kNamePlaceholder); at != std::string_view::npos;
         at = text.find(kNamePlaceholder, at + kNamePlaceholder.size())) {
        ++count;
    }
    return count;
}

// Copies `text` into `out` with `name` in place of each placeholder.
void replace_placeholders(std::string_view text, std::string_view name, std::string& out)
{
    size_t from = 0;
    for (size_t at = text.find(kNamePlaceholder); at != std::string_view::npos;
         at = text.find(kNamePlaceholder, from)) {
        out.append(text, from, at - from).append(name);
        from = at + kNamePlaceholder.size();
    }
    out.append(text, from, std::string_view::npos);
}

}  // namespace

std::optional<std::string> fill_letter(std::string_view email_val, std::string_view bianji)
{
    const size_t count = placeholder_count(email_val);
    // The size of the result, each step checked against the limit so that
    // nothing overflows: the text around the placeholders, then the names.
    const size_t around = email_val.size() - count * kNamePlaceholder.size();
    if (around > kMaxLetterBytes) return std::nullopt;
    if (count > 0 && bianji.size() > (kMaxLetterBytes - around) / count) return std::nullopt;

    std::string letter;
    letter.reserve(around + count * bianji.size());
    replace_placeholders(email_val, bianji, letter);
    return letter;
}

std::string letter_without_name_token(std::string_view email_val)
{
    std::string letter;
    letter.reserve(email_val.size());
    replace_placeholders(email_val, {}, letter);
    return letter;
}
