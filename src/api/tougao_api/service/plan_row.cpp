#include "api/tougao_api/service/plan_row.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

#include "utils/json_text.h"

namespace {

Json add_counts(const Json& a, const Json& b)
{
    if (!a.is_number() || !b.is_number()) {
        throw std::invalid_argument(std::string("channel sizes must be numbers, got ") + a.type_name() + " and " +
                                    b.type_name());
    }
    const auto fits_int64 = [](const Json& n) {
        return n.is_number_integer() &&
               (!n.is_number_unsigned() ||
                n.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    };
    if (fits_int64(a) && fits_int64(b)) {
        using limits = std::numeric_limits<std::int64_t>;
        const std::int64_t x = a.get<std::int64_t>();
        const std::int64_t y = b.get<std::int64_t>();
        const bool overflows = (y > 0 && x > limits::max() - y) || (y < 0 && x < limits::min() - y);
        if (!overflows) return x + y;
    }
    return a.get<double>() + b.get<double>();
}

}  // namespace

Result<PlanRow> plan_row_from_record(const Json& plan)
{
    try {
        PlanRow row;
        row.id = id_text(plan.at("id"));
        row.works_name = json_text(plan.at("works_name"));
        row.channel_count = json_text(add_counts(plan.at("xz_channel_ids_size"), plan.at("yt_channel_ids_size")));
        row.sent_count = json_text(plan.at("yt_channel_ids_size"));
        row.frequency = json_text(plan.at("tougao_pl_str"));
        row.day_limit = json_text(plan.at("tougao_rx")) + "封";
        row.status = json_text(plan.at("status"));
        return row;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}
