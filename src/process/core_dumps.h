// The process holds the mailbox authorization code in memory; a core file
// written on a crash would put it on disk, readable by whoever gets the file.
#pragma once

#include "utils/result.h"

// Makes sure no core file of this process is written. On Linux the process
// becomes non-dumpable (which also keeps other processes of the same user
// from attaching to it and reading its memory); elsewhere the core file
// size limit becomes 0.
Status forbid_core_dumps();
