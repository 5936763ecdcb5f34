/*
 * Judges a mail by how its subject starts, and reduces subjects to a form in which a reply equals
 * the mail it answers. Both rest on peeling the front of the subject: subject_start takes off
 * blanks and opening brackets, without_reply_prefixes takes off reply words. What is left is
 * compared with fixed word lists, or returned with its blanks made single. The peeling works on
 * views into the caller's text, which must outlive them.
 */
#include "utils/incomingMail/mail_words.h"

#include <array>

#include "utils/text.h"

namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view word)
{
    return text.size() >= word.size() && equal_ignoring_ascii_case(text.substr(0, word.size()), word);
}

// Every text starts with an empty word, so N must be exactly the number of words in the list: a
// spare slot would hold an empty view and match everything.
template <size_t N>
bool starts_with_any(std::string_view text, const std::array<std::string_view, N>& words)
{
    for (std::string_view word : words) {
        if (starts_with_ignoring_case(text, word)) return true;
    }
    return false;
}

// Matched as bare beginnings without a word boundary, so "Undelivered Mail Returned to Sender" is
// caught by its first word.
constexpr std::array<std::string_view, 13> kBounceWords = {"系统退信",
                                                           "退信",
                                                           "Undelivered",
                                                           "Undeliverable",
                                                           "Delivery Status Notification",
                                                           "Mail delivery failed",
                                                           "Delivery failure",
                                                           "Delivery has failed",
                                                           "Returned mail",
                                                           "failure notice",
                                                           "Non-delivery",
                                                           "邮件投递失败",
                                                           "Mail System Error"};

// "Auto:" keeps its colon so that a subject such as "Autobiography" does not match.
constexpr std::array<std::string_view, 12> kAutoReplyWords = {
    "自动回复",        "自动答复",      "休假",          "Auto Reply",   "Auto-Reply",    "AutoReply",
    "Automatic reply", "Auto Response", "Auto-Response", "Autoresponse", "Out of Office", "Auto:"};

// Reply prefixes, each followed by a colon of either width.
constexpr std::array<std::string_view, 4> kReplyWords = {"Re", "回复", "答复", "Reply"};

// Three bytes in UTF-8, so it is compared as a string and its size is added to offsets.
constexpr std::string_view kFullWidthColon = "\xef\xbc\x9a";  // ：

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The length of a colon (":" or "：") at the start of `text`, or 0.
size_t colon_at(std::string_view text)
{
    if (!text.empty() && text.front() == ':') return 1;
    if (text.substr(0, kFullWidthColon.size()) == kFullWidthColon) return kFullWidthColon.size();
    return 0;
}

// The length of one reply prefix at the start of `text` (with blanks after
// it), or 0: a reply word, an optional count "[2]" or "(2)", blanks, a colon.
size_t reply_prefix_length(std::string_view text)
{
    for (std::string_view word : kReplyWords) {
        if (!starts_with_ignoring_case(text, word)) continue;
        // For "Re[2]: hi" `at` goes from 2 to 5 past the count, to 6 past the colon and to 7 past
        // the blank, so 7 is returned.
        size_t at = word.size();
        if (at < text.size() && (text[at] == '[' || text[at] == '(')) {
            const char close = text[at] == '[' ? ']' : ')';
            size_t end = at + 1;
            while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
            // A bracket without digits or without its matching close is not skipped; no colon is
            // then found at it, and the word is no prefix.
            if (end > at + 1 && end < text.size() && text[end] == close) at = end + 1;
        }
        while (at < text.size() && text[at] == ' ') ++at;
        const size_t colon = colon_at(text.substr(at));
        // The next word must still be tried: "Reply: hi" starts with "Re" but has no colon there,
        // and matches only as "Reply". "Regarding" matches none.
        if (colon == 0) continue;
        at += colon;
        while (at < text.size() && is_blank(text[at])) ++at;
        return at;
    }
    return 0;
}

std::string_view without_reply_prefixes(std::string_view text)
{
    text = trimmed(text);
    // Each length counted includes a word and a colon, so the text shrinks every time and the loop
    // ends. "Re: 回复：Re[2]: hi" comes down to "hi".
    for (size_t length = reply_prefix_length(text); length > 0; length = reply_prefix_length(text)) {
        text = trimmed(text.substr(length));
    }
    return text;
}

}  // namespace

std::string_view subject_start(std::string_view subject)
{
    static constexpr std::array<std::string_view, 4> kOpeners = {"[", "\xe3\x80\x90" /* 【 */, "(",
                                                                 "\xef\xbc\x88" /* （ */};
    // Repeats until a whole pass removes nothing, because brackets may be nested in any order with
    // blanks between them. Closing brackets stay: "【退信】通知" becomes "退信】通知".
    for (bool moved = true; moved;) {
        moved = false;
        subject = trimmed(subject);
        for (std::string_view opener : kOpeners) {
            if (subject.substr(0, opener.size()) == opener) {
                subject.remove_prefix(opener.size());
                moved = true;
            }
        }
    }
    return subject;
}

bool has_bounce_subject(std::string_view subject) { return starts_with_any(subject_start(subject), kBounceWords); }

bool has_auto_reply_subject(std::string_view subject)
{
    // Brackets are peeled on both sides of the reply prefixes: "[Re: (Auto Reply)" loses "[", then
    // "Re: ", then "(".
    return starts_with_any(subject_start(without_reply_prefixes(subject_start(subject))), kAutoReplyWords);
}

std::string subject_without_reply_prefixes(std::string_view subject)
{
    const std::string_view rest = without_reply_prefixes(subject);
    std::string out;
    // A run of blanks is only remembered here and written as one space before the next character,
    // so none can end up at the end.
    bool blank = false;
    for (char c : rest) {
        if (is_blank(c)) {
            blank = true;
            continue;
        }
        if (blank && !out.empty()) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

bool is_bounce_sender(std::string_view address)
{
    // Without an @ find gives npos and the whole text is taken as the local part.
    const std::string_view local = address.substr(0, address.find('@'));
    return equal_ignoring_ascii_case(local, "postmaster") || equal_ignoring_ascii_case(local, "mailer-daemon");
}
