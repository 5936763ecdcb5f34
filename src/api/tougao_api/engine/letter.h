// The submission letter is the plan's HTML (`email_val`) with the editor's
// name put where the placeholder stands.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::string_view kNamePlaceholder = "{{AI会补全昵称}}";

// The largest letter mailed (1 MiB). A plan's letter is a few kilobytes; a
// letter full of placeholders and a long name could otherwise ask for
// gigabytes at every due tick.
inline constexpr std::size_t kMaxLetterBytes = std::size_t{1024} * 1024;

// `email_val` with every placeholder replaced by `bianji`, made in one pass;
// nothing when the result would exceed kMaxLetterBytes, which is known
// before anything is copied.
std::optional<std::string> fill_letter(std::string_view email_val, std::string_view bianji);

// `email_val` with every placeholder removed, for the test mail, which has no
// editor. Linear in the letter's size.
std::string letter_without_name_token(std::string_view email_val);
