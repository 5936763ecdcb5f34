// The seven display texts of one plan, as the plan table shows them.
#pragma once

#include <array>
#include <string>

#include "utils/json.h"
#include "utils/result.h"

struct PlanRow {
    std::string id;             // the plan's id as decimal text; the row key
    std::string works_name;     // the work's title
    std::string channel_count;  // 投稿平台: channels still to mail plus channels mailed
    std::string sent_count;     // 已投: channels mailed
    std::string frequency;      // 投稿频次: tougao_pl_str
    std::string day_limit;      // 日限: tougao_rx followed by "封"
    std::string status;         // the status number as text; the table names it

    // The texts in table order.
    std::array<std::string, 7> texts() const
    {
        return {id, works_name, channel_count, sent_count, frequency, day_limit, status};
    }

    bool operator==(const PlanRow&) const = default;
};

// The row of one plan record of the plan list, or why not (a member is
// missing or cannot be shown). The two channel sizes must be numbers: they
// are added, never joined as texts.
Result<PlanRow> plan_row_from_record(const Json& plan);
