#include "utils/json.h"

#include <cmath>

std::string id_text(const Json& id)
{
    if (id.is_string()) return id.get<std::string>();
    if (id.is_number_integer() || id.is_number_unsigned()) return id.dump();
    if (id.is_number_float()) {
        // A whole number sent as 57.0 still names plan 57.
        const double d = id.get<double>();
        // Only a double inside long long's range may be cast; one beyond it
        // names no plan and is shown as sent.
        if (std::isfinite(d) && std::fabs(d) < 9.2e18 && std::trunc(d) == d) {
            return std::to_string(static_cast<long long>(d));
        }
        return id.dump();
    }
    if (id.is_null()) return {};
    return id.dump();
}
