// Reading the work file for a mail: opened once, and everything decided on
// that one open file, so a file swapped for a link or grown between a check
// and the read is never mailed.
#pragma once

#include <cstddef>
#include <string>

// The largest work file mailed: 1 MiB. A file of exactly this size still goes.
inline constexpr std::size_t kMaxWorkFileBytes = 1048576;

enum class WorkFileReadKind {
    Read,      // `bytes` holds the whole file
    Missing,   // nothing stands at the path
    TooLarge,  // more than kMaxWorkFileBytes
    Failed,    // anything else; `error` says what
};

struct WorkFileRead {
    WorkFileReadKind kind = WorkFileReadKind::Failed;
    std::string bytes;
    std::string error;
};

// Opens `path` (UTF-8) without following a link in its last component,
// makes sure it is a regular file, and reads at most kMaxWorkFileBytes + 1
// bytes from that open file.
WorkFileRead read_work_file(const std::string& path);

// What read_work_file would find at `path`, opened and checked the same way,
// without reading the content: Read when it could be mailed (its bytes are
// not read), else the same answer read_work_file would give.
WorkFileRead probe_work_file(const std::string& path);
