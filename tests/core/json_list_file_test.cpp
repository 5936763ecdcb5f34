// The list files (the outbox and the ledger): a damaged one is moved aside
// byte for byte under a new name and read as empty, never deleted; one that
// cannot be read at all is an error and stays where it is.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/small_tmpfs.h"
#include "support/temp_data_home.h"
#include "utils/fileUtils/app_dirs_manager.h"
#include "utils/fileUtils/json_list_file.h"
#include "utils/fileUtils/keep_aside.h"
#include "utils/fileUtils/kept_aside_notices.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

const std::string kList = "sentledger.json";

// Reading in binary keeps NUL bytes, line breaks and invalid UTF-8 exactly as stored. A file that
// cannot be opened comes back as an empty string, so a match against empty bytes does not prove
// that the file exists; the tests count the copies separately.
std::string bytes_of(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class JsonListFiles : public DataHomeTest {
protected:
    // Notices are kept outside the fixture, and taking them also clears them. Draining before and
    // after each test stops one test's notice from upsetting the counts of another.
    JsonListFiles() { take_kept_aside_notices(); }
    ~JsonListFiles() override { take_kept_aside_notices(); }

    // The files of the data directory whose name starts with `prefix`.
    std::vector<fs::path> files_starting(const std::string& prefix) const
    {
        // The iterator throws if the data directory does not exist, and it gives entries in no
        // fixed order, so callers rely on the number found and use an element only when there is
        // exactly one.
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(data_dir())) {
            if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
        }
        return found;
    }

    LogCapture log;
};

}  // namespace

TEST_F(JsonListFiles, ADamagedFileIsKeptAsideByteForByteAndReadAsEmpty)
{
    // The bytes are a std::string because a plain C string would end at the first NUL: with the s
    // suffix, the list followed by NULs keeps all 6 bytes. Several cases hold a good list plus
    // something extra, so a reader that stopped after the closing bracket would wrongly accept
    // them.
    const struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"not JSON", R"([{"planid": 57,)"},
        {"an object", R"({"not": "a list"})"},
        {"a number", "42"},
        {"empty", ""},
        {"NUL bytes after a list", "[]\0\0\0\0"s},
        {"a byte-order mark", "\xEF\xBB\xBF[]"},
        {"not UTF-8", "[\"\xFF\"]"},
        {"nested too deep", std::string(100, '[') + std::string(100, ']')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same name is written afresh for each case, since the load before it moved the file
        // away.
        write_data_file(kList, c.bytes);
        log.clear();

        const Result<JsonList> loaded = load_json_list(app_file_manager, kList);

        // The fatal checks here and below guard the dereferences after them: an error result has
        // no entries, and an empty search has no first element.
        ASSERT_TRUE(loaded.ok()) << loaded.error();
        EXPECT_EQ(loaded->entries, Json::array());
        EXPECT_FALSE(fs::exists(data_dir() / kList));
        const std::vector<fs::path> kept = files_starting(kList + ".damaged-");
        ASSERT_EQ(kept.size(), 1u);
        ASSERT_TRUE(loaded->kept_aside.has_value());
        EXPECT_EQ(*loaded->kept_aside, kept[0].string());
        EXPECT_EQ(bytes_of(kept[0]), c.bytes);
        // Taking the notices empties the store, so exactly one is expected on every pass. The
        // result, the notice and the error line must all give the same full path, the only way to
        // find the copy again.
        const std::vector<KeptAsideNotice> notices = take_kept_aside_notices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].file_name, kList);
        EXPECT_EQ(notices[0].kept_path, kept[0].string());
        ASSERT_EQ(log.messages("ERROR").size(), 1u);
        EXPECT_NE(log.messages("ERROR")[0].find("已另存为 " + kept[0].string()), std::string::npos);
        // Without this removal the next case would find two copies, and its count of one would
        // fail.
        fs::remove(kept[0]);
    }
}

TEST_F(JsonListFiles, NoDataIsTheEmptyListAndTheFileStaysAsItIs)
{
    // An empty object, null and an empty JSON string (two quote characters) count as no data, like
    // an empty list. An object with a member is damaged instead, as the test above shows, because
    // reading it as empty would hide its content.
    for (const char* bytes : {"[]", "{}", "null", R"("")"}) {
        SCOPED_TRACE(bytes);
        write_data_file(kList, bytes);
        const Result<JsonList> loaded = load_json_list(app_file_manager, kList);
        ASSERT_TRUE(loaded.ok()) << loaded.error();
        EXPECT_EQ(loaded->entries, Json::array());
        EXPECT_FALSE(loaded->kept_aside.has_value());
        EXPECT_EQ(read_data_file(kList), bytes);
    }
    fs::remove(data_dir() / kList);
    // A missing file is a normal state, not an error, and loading must not create it.
    const Result<JsonList> missing = load_json_list(app_file_manager, kList);
    EXPECT_TRUE(missing.ok());
    EXPECT_EQ(missing->entries, Json::array());
    EXPECT_FALSE(fs::exists(data_dir() / kList));
    EXPECT_TRUE(take_kept_aside_notices().empty());
    EXPECT_TRUE(files_starting(kList + ".damaged-").empty());
}

TEST_F(JsonListFiles, AListIsReadAndSavedAsItIs)
{
    // An object, a number and a string share one list: only the outer array is required, and
    // elements of an unexpected type survive the round trip.
    const Json entries = Json::array({{{"planid", 57}, {"bianji_email", "zhang@163.com"}}, 7, "text"});
    ASSERT_TRUE(save_json_list(app_file_manager, entries, kList).ok());
    EXPECT_EQ(read_data_file(kList), entries.dump(4, ' ', false));
    const Result<JsonList> loaded = load_json_list(app_file_manager, kList);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded->entries, entries);

    // Only arrays may be saved. The refusal must leave the earlier list on disk untouched, which
    // the last check compares byte for byte.
    const Status refused = save_json_list(app_file_manager, Json::object(), kList);
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(read_data_file(kList), entries.dump(4, ' ', false));
}

TEST_F(JsonListFiles, AFileThatCannotBeReadIsAnErrorAndStaysWhereItIs)
{
    // A folder where the file should be: the read itself fails, as it does
    // without permission or on an I/O error (which root would not meet).
    fs::create_directories(data_dir() / kList / "inside");
    const Result<JsonList> loaded = load_json_list(app_file_manager, kList);
    EXPECT_FALSE(loaded.ok());
    EXPECT_FALSE(loaded.error().empty());
    // Moving the entry aside would have carried this inner folder along, so finding it under the
    // old path shows that nothing was renamed.
    EXPECT_TRUE(fs::is_directory(data_dir() / kList / "inside"));
    EXPECT_TRUE(files_starting(kList + ".damaged-").empty());
    EXPECT_TRUE(take_kept_aside_notices().empty());
}

TEST_F(JsonListFiles, KeepingAsideTwiceInOneSecondNeverOverwritesAnEarlierCopy)
{
    fs::create_directories(data_dir());
    // One time is shared by all three moves, so the names are sure to clash even if the clock
    // passes into the next second while the test runs.
    const auto when = std::chrono::system_clock::now();
    std::vector<fs::path> kept;
    for (int i = 0; i < 3; ++i) {
        write_data_file(kList, "damaged " + std::to_string(i));
        const Result<fs::path> moved = keep_file_aside(data_dir() / kList, when);
        ASSERT_TRUE(moved.ok()) << moved.error();
        kept.push_back(*moved);
    }
    // The first copy has no counter and the next ones count from 2, so three copies end in the
    // bare time, -2 and -3.
    EXPECT_EQ(kept[1].string(), kept[0].string() + "-2");
    EXPECT_EQ(kept[2].string(), kept[0].string() + "-3");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bytes_of(kept[i]), "damaged " + std::to_string(i));
    // A copy is recognised with or without a counter. The list itself is not its own copy, and a
    // copy of another list does not match.
    EXPECT_TRUE(is_kept_aside_copy_of(kept[0].filename().string(), kList));
    EXPECT_TRUE(is_kept_aside_copy_of(kept[2].filename().string(), kList));
    EXPECT_FALSE(is_kept_aside_copy_of(kList, kList));
    EXPECT_FALSE(is_kept_aside_copy_of("pendingrecords.json.damaged-20250131-100000", kList));
}

TEST_F(JsonListFiles, TheKeptNameSaysWhenInLocalTime)
{
    fs::create_directories(data_dir());
    write_data_file(kList, "{");
    // The time is built from local fields, so the expected name holds in whatever time zone the
    // test runs. tm_year counts from 1900 and tm_mon from 0, so 11 is December; -1 lets mktime
    // work out daylight saving time.
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 16;
    local.tm_hour = 19;
    local.tm_min = 35;
    local.tm_isdst = -1;
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&local));
    const Result<fs::path> moved = keep_file_aside(data_dir() / kList, when);
    ASSERT_TRUE(moved.ok()) << moved.error();
    EXPECT_EQ(*moved, data_dir() / "sentledger.json.damaged-20261216-193500");
}

TEST_F(JsonListFiles, ADamagedFileThatCannotBeMovedIsAnErrorAndStaysWhereItIs)
{
    fs::create_directories(data_dir());
    // The directory must exist before the tmpfs can be mounted on it, and the damaged file must be
    // written before the mount turns read-only. Where mounting is not possible the test is
    // skipped, not failed.
    SmallTmpfs disk(data_dir(), 64 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs (" << disk.error() << ") for a read-only data directory";
    write_data_file(kList, "{damaged");
    ASSERT_TRUE(disk.make_read_only()) << disk.error();

    const Result<JsonList> loaded = load_json_list(app_file_manager, kList);

    EXPECT_FALSE(loaded.ok());
    // The system's own reason must reach the caller. The list must not be reported as empty here,
    // because the damaged bytes are still under the real name and a later save could overwrite
    // them.
    EXPECT_NE(loaded.error().find("Read-only file system"), std::string::npos) << loaded.error();
    EXPECT_EQ(read_data_file(kList), "{damaged");
    EXPECT_TRUE(files_starting(kList + ".damaged-").empty());
    EXPECT_TRUE(take_kept_aside_notices().empty());
}
