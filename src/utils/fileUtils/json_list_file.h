// A data file that holds one JSON list: the outbox and the ledger of mails
// already sent.
//
// These two files stand for mails that went out, so a damaged one must
// neither stop the program for good nor vanish: it is kept aside under a new
// name in the data directory (see keep_aside.h), the author is told (a
// notice waits in kept_aside_notices.h), and the load answers an empty list
// together with what could still be read of it (the whole entries ahead of
// the damage, and the bytes), for the owner to judge. A link that leads
// nowhere counts as damaged: something stood there. A file that cannot be
// read at all (no permission, an I/O error) is different: moving it would not
// make it readable and might fail as well, so that is an error for the caller.
//
// JsonListFile keeps such a list in memory as its owner's entries: it reads
// the file once, and again only when the file (or its journal) changed under
// it since it last read or wrote it. Every change is on disk before it
// counts. A long list need not be written whole for each change: with a
// journal, beyond `rewrite_up_to` entries a change is one line appended to
// the journal file (journal_file.h), and the journal is folded into the list
// every `lines_per_fold` lines and whenever the list is written whole. A
// line is one fsync, where a whole write is two (the file and its folder):
// a journal is only written while the list file is there, since a journal
// without its list reads as a list that was lost. Folding empties the
// journal and keeps the file, so the next line needs no folder sync.
//
//     struct Pending {
//         explicit Pending(const Json& value) : text(list_entry_text(value)), value(value) {}
//         std::string text;  // what JsonListFile writes, laid out
//         Json value;
//     };
//     JsonListFile<Pending> outbox(app_file_manager, "pendingrecords.json");
//     std::lock_guard lock(app_file_manager.lock());
//     Result<std::vector<Pending>*> entries = outbox.entries();
//     (*entries)->emplace_back(record);
//     Status saved = outbox.commit({});
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/json.h"
#include "utils/result.h"

class AppDirsManager;

struct JsonList {
    Json entries = Json::array();           // always a list
    std::optional<std::string> kept_aside;  // the damaged file's new path, when it was moved
    // When it was moved: the whole entries that came before the damage, and
    // the bytes from the first one that could not be read on.
    std::vector<Json> readable;
    std::string unreadable_rest;
    bool missing = false;  // there was no file (nor link) at all
    bool empty = false;    // the file holds no data, and not as a list: "", null or {}
};

// The whole entries at the head of `bytes`, the text of a list that may be
// cut short or damaged further on: each entry up to the first that cannot be
// read as one JSON value. `end` gets where the bytes after the last of them
// begin (0 when none could be read).
std::vector<Json> readable_list_entries(std::string_view bytes, std::size_t& end);

// The list in `file_name` of `store`'s data directory, read without a line
// in the diagnostic log. A missing file and one of no data (empty text,
// null, {} or []) are the empty list. Anything else that is not a list (not
// UTF-8, not one JSON value, nested too deep, NUL bytes, an object) is kept
// aside: an ERROR line, a notice, and the empty list. A failure is a file
// that could not be read, or a damaged one that could not be moved aside
// (nothing moved then). Holds the store's lock.
Result<JsonList> load_json_list(AppDirsManager& store, const std::string& file_name);

// Writes `entries` (a list) as `file_name` in one step; ok, or why not.
// Holds the store's lock.
Status save_json_list(AppDirsManager& store, const Json& entries, const std::string& file_name);

// One entry's JSON in its short form (no blanks outside strings): what an
// entry of JsonListFile keeps as its `text`, so that writing a list of
// thousands of entries is laying out texts, without a JSON value in sight.
// The list file holds each entry as the store writes it, laid out one level
// in; the short form takes some two thirds of that room in memory.
std::string list_entry_text(const Json& entry);

// The journal of a JsonListFile: one JSON object a line, each a change of
// the list that the owner's replay applies again.
struct JsonListJournal {
    std::string file_name;
    std::size_t rewrite_up_to = 200;
    std::size_t lines_per_fold = 256;
};

namespace json_list_detail {

// What a file looked like when it was last read or written here.
struct FileStamp {
    bool exists = false;
    std::int64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stamp_of(const std::filesystem::path& path);
std::filesystem::path data_file_path(const AppDirsManager& store, const std::string& file_name);
// The same, in the data directory `dir` (as data_dir_of answers it).
std::filesystem::path data_file_path_in(const std::string& dir, const std::string& file_name);
std::string data_dir_of(const AppDirsManager& store);
// The list and the lines of its journal (none without one), as the files hold them.
struct ReadFiles {
    JsonList list;
    std::vector<std::string> journal_lines;
    std::uint64_t journal_whole_size = 0;
};
Result<ReadFiles> read_files(AppDirsManager& store, const std::string& file_name,
                             const std::optional<JsonListJournal>& journal);
// Writes the list whole from its entries' texts, each laid out as the store
// writes it, and empties the journal (the file stays, with nothing in it).
Status write_texts(AppDirsManager& store, const std::string& file_name, const std::vector<const std::string*>& texts,
                   const std::optional<JsonListJournal>& journal);
// Appends `change` as one line after the first `whole_size` bytes of the
// journal; answers the journal's new whole size.
Result<std::uint64_t> append_line(AppDirsManager& store, const JsonListJournal& journal, std::uint64_t whole_size,
                                  const Json& change);
// An ERROR line: the journal holds the change, the list was not written.
void report_fold_failure(const std::string& file_name, const std::string& error);
// A journal line as a change, or nothing (with an ERROR line) when it reads
// as no JSON object.
std::optional<Json> journal_change(const std::string& journal_name, const std::string& line);

}  // namespace json_list_detail

// `Entry` is the owner's record of one entry: made from the entry's value by
// `Entry(const Json&)`, with the member `std::string text` holding
// list_entry_text of that value. The owner holds the store's lock across
// entries() and the commit of a change.
template <class Entry>
class JsonListFile {
public:
    // Applies one journal line to the entries; a line it does not know it
    // passes over.
    using Replay = std::function<void(std::vector<Entry>& entries, const Json& change)>;
    // Runs on the entries each time they have been read from the files.
    using AfterReading = std::function<void(std::vector<Entry>& entries)>;
    // Runs on the list's entries as the list file gave them, before the
    // journal's changes: `list` tells whether the file was there, and what
    // could be read of a damaged one.
    using OnList = std::function<void(std::vector<Entry>& entries, const JsonList& list)>;
    // Runs before the journal is emptied (the list written whole): what the
    // journal holds for another file must stand in that file first. A
    // failure stops the write, and the journal keeps its lines.
    using BeforeEmptying = std::function<Status()>;

    JsonListFile(AppDirsManager& store, std::string file_name, std::optional<JsonListJournal> journal = std::nullopt,
                 Replay replay = {}, AfterReading after_reading = {}, OnList on_list = {},
                 BeforeEmptying before_emptying = {})
        : store_(store),
          file_name_(std::move(file_name)),
          journal_(std::move(journal)),
          replay_(std::move(replay)),
          after_reading_(std::move(after_reading)),
          on_list_(std::move(on_list)),
          before_emptying_(std::move(before_emptying))
    {
    }

    // The entries as the files hold them; the owner changes them in place and
    // then commits the change. Fails when a file cannot be read.
    Result<std::vector<Entry>*> entries()
    {
        using namespace json_list_detail;
        const std::string dir = data_dir_of(store_);
        if (loaded_ && dir == dir_ && stamps_in(dir) == stamps_) return &entries_;
        loaded_ = false;
        Result<ReadFiles> read = read_files(store_, file_name_, journal_);
        if (!read) return fail(read.error());
        std::vector<Entry> entries;
        entries.reserve(read->list.entries.size() + read->journal_lines.size());
        for (const Json& entry : read->list.entries) entries.emplace_back(entry);
        if (on_list_) on_list_(entries, read->list);
        for (const std::string& line : read->journal_lines) apply_line(entries, line);
        if (after_reading_) after_reading_(entries);
        entries_ = std::move(entries);
        dir_ = dir;
        stamps_ = stamps_in(dir_);
        journal_whole_size_ = read->journal_whole_size;
        journal_lines_ = read->journal_lines.size();
        loaded_ = true;
        return &entries_;
    }

    // Drops what is kept in memory: the next look reads the files, as the
    // first one of a new process does.
    void forget_loaded()
    {
        loaded_ = false;
        dir_.clear();
        stamps_ = {};
        journal_whole_size_ = 0;
        journal_lines_ = 0;
        entries_.clear();
    }

    // Puts the change just made to the entries on disk: `change` as a line of
    // the journal while the list is long and its file is there, else the
    // whole list. When it could not be written, the entries are read from the
    // files again next time.
    Status commit(const Json& change)
    {
        if (!journal_ || entries_.size() <= journal_->rewrite_up_to || !stamps_.first.exists) return write_whole();
        return append(change);
    }

    // Puts `change`, a line of the journal that changes no entry of this list
    // (it stands for another file), on disk. Fails, writing nothing, when
    // there is no journal, or when neither the list nor the journal is
    // there: a journal of its own would read as a lost list.
    Status append_only(const Json& change)
    {
        if (!journal_ || (!stamps_.first.exists && !stamps_.second.exists)) return fail(file_name_ + " 没有日志可写");
        return append(change);
    }

    // Writes the entries in memory whole, as the list file, and empties the
    // journal: after a change that must stand in the list itself.
    Status rewrite() { return write_whole(); }

private:
    using Stamps = std::pair<json_list_detail::FileStamp, json_list_detail::FileStamp>;

    Status append(const Json& change)
    {
        using namespace json_list_detail;
        const Result<std::uint64_t> appended = append_line(store_, *journal_, journal_whole_size_, change);
        if (!appended) {
            loaded_ = false;
            return fail(appended.error());
        }
        journal_whole_size_ = *appended;
        ++journal_lines_;
        stamps_ = stamps_now();
        if (journal_lines_ >= journal_->lines_per_fold) {
            // The change itself is in the journal; should the fold fail, it
            // waits for the next change.
            if (const Status folded = write_whole(); !folded) report_fold_failure(file_name_, folded.error());
        }
        return {};
    }

    // The files as they stand in `dir`. Each look at the entries checks
    // them, so the directory is found once per look rather than per file.
    Stamps stamps_in(const std::string& dir) const
    {
        using namespace json_list_detail;
        return {stamp_of(data_file_path_in(dir, file_name_)),
                journal_ ? stamp_of(data_file_path_in(dir, journal_->file_name)) : FileStamp{}};
    }
    // After a write: the files of the directory the entries belong to, which
    // the caller read them from under the same lock.
    Stamps stamps_now() const { return stamps_in(dir_.empty() ? json_list_detail::data_dir_of(store_) : dir_); }

    void apply_line(std::vector<Entry>& entries, const std::string& line);

    Status write_whole()
    {
        if (journal_ && before_emptying_) {
            if (Status ready = before_emptying_(); !ready) {
                loaded_ = false;
                return ready;
            }
        }
        std::vector<const std::string*> texts;
        texts.reserve(entries_.size());
        for (const Entry& entry : entries_) texts.push_back(&entry.text);
        Status written = json_list_detail::write_texts(store_, file_name_, texts, journal_);
        if (!written) {
            loaded_ = false;
            return written;
        }
        stamps_ = stamps_now();
        journal_whole_size_ = 0;
        journal_lines_ = 0;
        return {};
    }

    AppDirsManager& store_;
    const std::string file_name_;
    const std::optional<JsonListJournal> journal_;
    const Replay replay_;
    const AfterReading after_reading_;
    const OnList on_list_;
    const BeforeEmptying before_emptying_;

    bool loaded_ = false;
    std::string dir_;  // the data directory the entries belong to
    Stamps stamps_;
    std::uint64_t journal_whole_size_ = 0;
    std::size_t journal_lines_ = 0;
    std::vector<Entry> entries_;
};

template <class Entry>
void JsonListFile<Entry>::apply_line(std::vector<Entry>& entries, const std::string& line)
{
    const std::optional<Json> change = json_list_detail::journal_change(journal_->file_name, line);
    if (change && replay_) replay_(entries, *change);
}
