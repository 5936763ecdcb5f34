// JSON values keep member order, so local files are written byte for byte in the
// order their values hold.
#pragma once

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

// The empty text, null, an empty object and an empty array all mean "no data".
inline bool is_no_data(const Json& value)
{
    if (value.is_null()) return true;
    if (value.is_string()) return value.get_ref<const std::string&>().empty();
    if (value.is_object() || value.is_array()) return value.empty();
    return false;
}

// A plan or channel id as decimal text, whether it came as a number or as text.
// Throws std::out_of_range for a number no plan can have (1e300, infinity):
// a fault of the record that holds it.
std::string id_text(const Json& id);

// A day counter plus one, as a number of the same kind. Throws for a value
// that is not a number and for the largest integer, which has no successor.
Json count_plus_one(const Json& count);
