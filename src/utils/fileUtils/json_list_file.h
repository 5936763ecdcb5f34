// A data file that holds one JSON list: the outbox and the ledger of mails
// already sent.
//
// These two files stand for mails that went out, so a damaged one must
// neither stop the program for good nor vanish: it is kept aside under a new
// name in the data directory (see keep_aside.h), the author is told (a
// notice waits in kept_aside_notices.h), and the load answers an empty list,
// so the run goes on with a fresh file. A file that cannot be read at all
// (no permission, an I/O error) is different: moving it would not make it
// readable and might fail as well, so that is an error for the caller.
#pragma once

#include <optional>
#include <string>

#include "utils/json.h"
#include "utils/outcome.h"

class AppDirsManager;

struct JsonListLoad {
    bool ok = false;                        // false: the file could not be read (`error`); nothing moved
    Json entries = Json::array();           // always a list
    std::string error;                      // why the file could not be read, or moved aside
    std::optional<std::string> kept_aside;  // the damaged file's new path, when it was moved
};

// The list in `file_name` of `store`'s data directory. A missing file and
// one of no data (empty text, null, {} or []) are the empty list. Anything
// else that is not a list (not UTF-8, not one JSON value, nested too deep,
// NUL bytes, an object) is kept aside: an ERROR line, a notice, and the
// empty list. Holds the store's lock.
JsonListLoad load_json_list(AppDirsManager& store, const std::string& file_name);

// Writes `entries` (a list) as `file_name` in one step; ok, or why not.
// Holds the store's lock.
Outcome save_json_list(AppDirsManager& store, const Json& entries, const std::string& file_name);
