#include "utils/json.h"

std::string id_text(const Json& id)
{
    if (id.is_string()) return id.get<std::string>();
    if (id.is_number_integer() || id.is_number_unsigned()) return id.dump();
    if (id.is_number_float()) {
        // A whole number sent as 57.0 still names plan 57.
        const double d = id.get<double>();
        const auto whole = static_cast<long long>(d);
        if (static_cast<double>(whole) == d) return std::to_string(whole);
        return id.dump();
    }
    if (id.is_null()) return {};
    return id.dump();
}
