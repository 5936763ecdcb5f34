// The damaged data files kept aside in this run of the program, until the
// author has been told of them.
//
// A file is found damaged wherever it is loaded, on the worker or on the UI
// thread, usually deep in code that cannot show anything; the notices wait
// here, across the process, for the next place that can tell the author
// (announce_kept_aside_files). Each is handed out once.
#pragma once

#include <string>
#include <vector>

struct KeptAsideNotice {
    std::string file_name;  // the name the file had, e.g. "sentledger.json"
    std::string kept_path;  // where it is now
};

void add_kept_aside_notice(KeptAsideNotice notice);

// Every notice not yet taken, oldest first; they are gone from here after.
std::vector<KeptAsideNotice> take_kept_aside_notices();
