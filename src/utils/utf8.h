// UTF-8 validation, as strict as a standard decoder: no overlong forms,
// no surrogates, nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// The offset of the first byte that does not start a valid sequence, or
// nothing when all of `bytes` is valid UTF-8.
std::optional<std::size_t> first_invalid_utf8(std::string_view bytes);
