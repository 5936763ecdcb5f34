#include "utils/incomingMail/bounce_reason.h"

#include <array>
#include <vector>

#include "utils/text.h"

namespace {

bool contains_any(std::string_view text, const auto& parts)
{
    for (std::string_view part : parts) {
        if (contains_ignoring_ascii_case(text, part)) return true;
    }
    return false;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The first three-digit reply code standing alone in `text` ("550", not a
// part of "5501" or "5.1.1"), or 0.
int reply_code(std::string_view text)
{
    for (size_t i = 0; i + 3 <= text.size(); ++i) {
        if (!is_digit(text[i]) || !is_digit(text[i + 1]) || !is_digit(text[i + 2])) continue;
        const bool starts = i == 0 || (!is_digit(text[i - 1]) && text[i - 1] != '.');
        const bool ends = i + 3 == text.size() || (!is_digit(text[i + 3]) && text[i + 3] != '.');
        const int code = (text[i] - '0') * 100 + (text[i + 1] - '0') * 10 + (text[i + 2] - '0');
        if (starts && ends && code >= 200 && code < 600) return code;
    }
    return 0;
}

struct EnhancedCode {
    int klass = 0;
    int subject = 0;
    int detail = 0;
};

// The enhanced status codes "x.y.z" standing alone in `text`, in order.
std::vector<EnhancedCode> enhanced_codes(std::string_view text)
{
    std::vector<EnhancedCode> codes;
    const auto number = [&text](size_t& at, int& value) {
        const size_t start = at;
        value = 0;
        while (at < text.size() && is_digit(text[at]) && at - start < 3) value = value * 10 + (text[at++] - '0');
        return at > start;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        if (i > 0 && (is_digit(text[i - 1]) || text[i - 1] == '.')) continue;
        EnhancedCode code;
        size_t at = i;
        if (!number(at, code.klass) || at >= text.size() || text[at] != '.') continue;
        ++at;
        if (!number(at, code.subject) || at >= text.size() || text[at] != '.') continue;
        ++at;
        if (!number(at, code.detail)) continue;
        if (at < text.size() && (is_digit(text[at]) || text[at] == '.')) continue;
        if (code.klass == 2 || code.klass == 4 || code.klass == 5) codes.push_back(code);
        i = at;
    }
    return codes;
}

int enhanced_class(std::string_view text)
{
    const auto codes = enhanced_codes(text);
    return codes.empty() ? 0 : codes.front().klass;
}

// X.1.0 other address status, X.1.1 bad mailbox, X.1.2 bad system, X.1.3 bad
// mailbox syntax, X.1.10 null MX: the address itself is what fails.
bool names_a_bad_address(std::string_view text)
{
    for (const EnhancedCode& code : enhanced_codes(text)) {
        if (code.klass == 5 && code.subject == 1 &&
            (code.detail == 0 || code.detail == 1 || code.detail == 2 || code.detail == 3 || code.detail == 10)) {
            return true;
        }
    }
    return false;
}

// Refusals that clear by themselves: the editor's mailbox took much mail
// lately (QQ), or the sending server will try again.
constexpr std::array<std::string_view, 6> kTemporaryWords = {"Mailbox unavailable or access denied",
                                                             "will retry",
                                                             "will be retried",
                                                             "try again later",
                                                             "please try again",
                                                             "稍后重试"};

// The receiving side judged the mail itself.
constexpr std::array<std::string_view, 8> kContentWords = {"rejected by system", "DT:SPM",          "spam",
                                                           "content rejected",   "content denied",  "inappropriate",
                                                           "垃圾邮件",           "rejected as bulk"};

// The address does not exist, or its domain does not.
constexpr std::array<std::string_view, 21> kDeadAddressWords = {
    "user unknown",      "unknown user",       "mailbox not found",
    "user not found",    "no such user",       "no such recipient",
    "no such mailbox",   "该用户不存在",       "用户不存在",
    "收件人不存在",      "邮箱不存在",         "does not exist",
    "doesn't exist",     "invalid recipient",  "recipient not found",
    "unknown recipient", "address not found",  "bad destination mailbox",
    "Host not found",    "bad address syntax", "domain name not found"};

}  // namespace

BounceReason classify_bounce_diagnostic(std::string_view diagnostic, std::string_view action, std::string_view status)
{
    if (equal_ignoring_ascii_case(trimmed(action), "delayed")) return BounceReason::Temporary;
    const int code = reply_code(diagnostic);
    if (code >= 400 && code < 500) return BounceReason::Temporary;
    if (code == 0) {
        const int diagnostic_class = enhanced_class(diagnostic);
        if (diagnostic_class == 4 || (diagnostic_class == 0 && enhanced_class(status) == 4)) {
            return BounceReason::Temporary;
        }
    }
    if (contains_any(diagnostic, kTemporaryWords)) return BounceReason::Temporary;
    if (contains_any(diagnostic, kContentWords)) return BounceReason::ContentRefused;
    if (contains_any(diagnostic, kDeadAddressWords)) return BounceReason::DeadAddress;
    // 5.1.1 and its kin in the diagnostic (not in Status) name a bad address.
    if (names_a_bad_address(diagnostic)) return BounceReason::DeadAddress;
    return BounceReason::Unrecognised;
}
