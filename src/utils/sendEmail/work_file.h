// Reading the work file for a mail: opened once, and everything decided on
// that one open file, so a file swapped for a link or grown between a check
// and the read is never mailed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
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
// bytes from that open file. The bytes are read into `buffer`, whose memory
// becomes the result's: a caller that hands back the bytes of its last read
// reads mail after mail without allocating 1 MiB afresh.
WorkFileRead read_work_file(const std::string& path, std::string buffer = {});

// One version of a work file, as the open file's status tells it: which
// file (device and inode), its size, and when its content and its status
// last changed, to the nanosecond. Any write, truncation, copy over it or
// rename onto its path changes at least one of them.
struct WorkFileVersion {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    bool operator==(const WorkFileVersion&) const = default;
};

// The bytes of the last read, kept for the next mail of a run, which sends
// the same file to editor after editor. `version` is set only while `bytes`
// are exactly that version's, and only for a version whose times were
// already `settle` old when it was read: a file system stamps times in steps
// (a clock tick, or two seconds on FAT), so a write in the same step as the
// read could leave the same version with other bytes.
struct KeptWorkFile {
    std::optional<WorkFileVersion> version;
    std::string bytes;
};
inline constexpr std::chrono::nanoseconds kWorkFileSettle = std::chrono::seconds(2);

// read_work_file into `kept`: when the file at `path`, opened and checked
// the same way, is still the version kept, its bytes are not read again
// (`reused`); any other version is read whole. On Read the bytes are in
// `kept.bytes` (the answer's own are empty); on anything else nothing is
// kept. A file whose version changed while it was read is read again, and
// fails when it keeps changing: its mail never carries a mix of two versions.
struct KeptWorkFileRead {
    WorkFileRead read;
    bool reused = false;
};
KeptWorkFileRead read_work_file(const std::string& path, KeptWorkFile& kept,
                                std::chrono::nanoseconds settle = kWorkFileSettle);

// What read_work_file would find at `path`, opened and checked the same way,
// without reading the content: Read when it could be mailed (its bytes are
// not read), else the same answer read_work_file would give.
WorkFileRead probe_work_file(const std::string& path);
