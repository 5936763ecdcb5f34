// What every fuzz target shares: a failed property ends the run the way a
// crash does (libFuzzer keeps the input that did it), the diagnostic log is
// kept off standard error, and small readers of what the program wrote.
#pragma once

#include <string>
#include <string_view>

// Prints where and why, then aborts.
[[noreturn]] void fuzz_fail(const char* file, int line, const std::string& what);

#define FUZZ_CHECK(condition, what)                                                                 \
    do {                                                                                            \
        if (!(condition)) fuzz_fail(__FILE__, __LINE__, std::string(#condition) + " -- " + (what)); \
    } while (0)

// Mutes the diagnostic log on standard error, once per process: millions of
// runs would otherwise bury libFuzzer's own report.
void quiet_diagnostic_log();

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates).
bool is_utf8(std::string_view bytes);

// The bytes with every sequence that is not UTF-8 replaced by U+FFFD: text
// as a JSON parser would have let it through.
std::string utf8_only(std::string_view bytes);

// The bytes shown with non-printable ones as \xNN, for a failure message.
std::string shown(std::string_view bytes);
