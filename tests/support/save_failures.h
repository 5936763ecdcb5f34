// Saves that fail as a full or broken disk would make them fail, for a test
// that cannot fill a real file system:
//
//     ScopedEnvironment full(saves_failing_at(SaveStep::Write, ENOSPC));
#pragma once

#include <functional>

#include "config/environment.h"
#include "utils/fileUtils/atomic_file.h"

inline std::function<void(Environment&)> saves_failing_at(SaveStep step, int error_number)
{
    return [step, error_number](Environment& e) { e.save_failure = SaveFailure{step, error_number}; };
}
