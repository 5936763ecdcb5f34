// The attachment registry (planfile.json): for each plan, the path of the
// file mailed as its attachment. One JSON object; keys are plan ids as
// decimal text, in the order plans were first recorded.
//
// The submission worker looks paths up while the UI thread records new ones,
// so each operation holds the data store's lock from its load to its save.
// Nothing here fails towards the caller.
#pragma once

#include <string>

#include "utils/json.h"

class ActivityLog;

inline constexpr const char* kPlanFileRegistryFile = "planfile.json";

// Records `plan_file_path` for the plan (a new plan goes last, a known one
// keeps its place). An empty or zero id, or an empty path, records nothing.
// A failure is reported to the user in `self_master`'s activity log.
void update_plan_file_path(ActivityLog* self_master, const Json& planid, const std::string& plan_file_path);

// Drops the plan's entry; the file is rewritten even when there was none.
void delete_plan_file_path(const Json& planid);

// The plan's recorded path when that file still exists, else the empty text.
// An entry whose file has gone is dropped.
std::string get_plan_file_path(const Json& planid);
