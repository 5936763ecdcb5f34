/*
 * Renders JSON values for people to read, with json_compact as the fallback for whatever json_text
 * does not treat specially.
 */
#include "utils/json_text.h"

#include <cmath>
#include <limits>

std::string json_compact(const Json& value)
{
    try {
        return value.dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (...) {
        return {};
    }
}

std::string json_text(const Json& value)
{
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // A service that sends 20.0 still means twenty letters.
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.0e15) {
            return std::to_string(static_cast<long long>(d));
        }
    }
    return json_compact(value);
}
