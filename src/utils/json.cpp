/*
 * Turns ids into text and steps counters, choosing the path by the kind of number the JSON value
 * holds. Both functions throw std::out_of_range for a number they cannot represent, so a caller
 * has to expect exceptions.
 */
#include "utils/json.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace {

// 2^63: the doubles in [-2^63, 2^63) are exactly those that convert to a
// long long; converting any other is undefined.
constexpr double kTwoToThe63 = 9223372036854775808.0;

}  // namespace

std::string id_text(const Json& id)
{
    if (id.is_string()) return id.get<std::string>();
    if (id.is_number_integer() || id.is_number_unsigned()) return id.dump();
    if (id.is_number_float()) {
        const double d = id.get<double>();
        // This check has to precede the cast below.
        if (!std::isfinite(d) || d < -kTwoToThe63 || d >= kTwoToThe63) {
            throw std::out_of_range("id " + id.dump() + " is out of range");
        }
        // A whole number sent as 57.0 still names plan 57.
        const auto whole = static_cast<long long>(d);
        // The round trip tells whole numbers from fractions: 57.0 gives "57", while 2.5 becomes 2,
        // differs, and is dumped as it is.
        if (static_cast<double>(whole) == d) return std::to_string(whole);
        return id.dump();
    }
    if (id.is_null()) return {};
    return id.dump();
}

Json count_plus_one(const Json& count)
{
    // Unsigned goes first because is_number_integer() is true for unsigned values as well, and
    // those above the int64 maximum would not survive the signed branch.
    if (count.is_number_unsigned()) {
        const auto n = count.get<std::uint64_t>();
        if (n == std::numeric_limits<std::uint64_t>::max()) {
            throw std::out_of_range("count " + count.dump() + " cannot grow by one");
        }
        return n + 1;
    }
    if (count.is_number_integer()) {
        const auto n = count.get<std::int64_t>();
        if (n == std::numeric_limits<std::int64_t>::max()) {
            throw std::out_of_range("count " + count.dump() + " cannot grow by one");
        }
        return n + 1;
    }
    if (count.is_number_float()) return count.get<double>() + 1;
    throw std::invalid_argument(std::string("count is not a number but ") + count.type_name());
}
