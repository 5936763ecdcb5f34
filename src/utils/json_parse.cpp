#include "utils/json_parse.h"

#include <stdexcept>

namespace {

struct TooDeep : std::runtime_error {
    TooDeep() : std::runtime_error("arrays and objects nested deeper than " + std::to_string(kMaxJsonDepth) + " levels")
    {
    }
};

}  // namespace

JsonParse parse_json(std::string_view text)
{
    // `depth` counts the containers already open when a new one starts, so
    // the outermost array or object starts at depth 0.
    const auto bounded = [](int depth, Json::parse_event_t event, Json&) {
        const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        if (opens && depth >= kMaxJsonDepth) throw TooDeep();
        return true;
    };
    try {
        return {true, Json::parse(text, bounded), {}};
    } catch (const std::exception& e) {
        return {false, {}, e.what()};
    }
}
