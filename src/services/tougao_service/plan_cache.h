// Look-ups in the cached plan list (userplan.json), the last list the
// service sent. Nothing here asks the service, and nothing fails towards the
// caller: a cache that cannot be read answers "no".
//
// A plan id may be given as text (a table row key) or as a record's `id` as
// received (a number); 57 and "57" name the same plan.
#pragma once

#include <optional>
#include <string>

#include "utils/json.h"

inline constexpr const char* kPlanCacheFile = "userplan.json";

// True when a cached plan has `status` equal to the number 1 (being submitted).
bool has_active_tougao_plan();

// The first cached plan record with `status` the number 1, or nothing.
std::optional<Json> get_running_tougao_plan();

// The first cached plan record whose id matches, or nothing.
std::optional<Json> get_tougao_plan(const Json& planid);

// "《works_name》" of the cached plan, or the empty text when it is not cached.
std::string get_tougao_plan_name(const Json& planid);
