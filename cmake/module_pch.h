// The headers most module files read, compiled once per library in the
// instrumented builds (the sanitizers', where a file takes several times as
// long to compile). The plain builds compile without it, so a file that
// forgets an include of its own still fails there.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "utils/json.h"
