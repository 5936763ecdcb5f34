// The data directory and its files are the owner's alone, and they are never
// put where a relative XDG_DATA_HOME would point.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "api/tougao_api/records/send_record_outbox.h"
#include "api/tougao_api/records/sent_ledger.h"
#include "services/tougao_service/plan_cache.h"
#include "services/tougao_service/plan_file_registry.h"
#include "support/temp_data_home.h"
#include "utils/fileUtils/app_dirs_manager.h"

namespace fs = std::filesystem;

namespace {

unsigned mode_of(const fs::path& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// A umask that would leave new files readable by everyone, for one test.
class OpenUmask {
public:
    OpenUmask() : old_(::umask(0)) {}
    ~OpenUmask() { ::umask(old_); }

private:
    mode_t old_;
};

class PrivateFiles : public DataHomeTest {
protected:
    OpenUmask umask_;
};

}  // namespace

TEST_F(PrivateFiles, EveryFileOfTheStoreIsTheOwnersAlone)
{
    // A data home not yet there: every folder the store makes is private.
    const fs::path home = data_home_.root() / "new" / "share";
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    const fs::path dir = home / "ScrivoraClient" / "10";
    const char* const files[] = {"from.json", kPlanCacheFile, kPlanFileRegistryFile, kPendingRecordsFile,
                                 kSentLedgerFile};
    for (const char* file : files) {
        ASSERT_TRUE(app_file_manager.save_params_to_data(Json{{"cid", "123456789012"}}, file).ok()) << file;
        EXPECT_EQ(mode_of(dir / file), 0600u) << file;
    }
    for (const fs::path& folder : {dir, dir.parent_path(), home, home.parent_path()}) {
        EXPECT_EQ(mode_of(folder), 0700u) << folder;
    }
}

TEST_F(PrivateFiles, AnEarlierReleasesOpenDirectoryAndFilesAreClosedAtTheirNextSave)
{
    fs::create_directories(data_dir());
    fs::permissions(data_dir(), fs::perms(0755));
    std::ofstream(data_dir() / "from.json") << "{}";
    fs::permissions(data_dir() / "from.json", fs::perms(0644));
    // A load alone makes the folder private; the file changes with its next save.
    ASSERT_TRUE(app_file_manager.load_params_from_data("from.json").ok());
    EXPECT_EQ(mode_of(data_dir()), 0700u);

    ASSERT_TRUE(app_file_manager.save_params_to_data(Json{{"cid", "123456789012"}}, "from.json").ok());
    EXPECT_EQ(mode_of(data_dir() / "from.json"), 0600u);
}

// A relative XDG_DATA_HOME names no place of its own: the files go to
// ~/.local/share, never below the folder the program was started in.
TEST_F(PrivateFiles, ARelativeXdgDataHomeIsIgnored)
{
    const fs::path home = data_home_.root() / "home";
    const fs::path started_in = data_home_.root() / "cwd";
    fs::create_directories(home);
    fs::create_directories(started_in);
    const fs::path old_cwd = fs::current_path();
    const char* const old_home_value = std::getenv("HOME");
    const std::optional<std::string> old_home =
        old_home_value ? std::optional<std::string>(old_home_value) : std::nullopt;
    fs::current_path(started_in);
    setenv("HOME", home.c_str(), 1);

    for (const char* relative : {"data", "./data", "../cwd/data"}) {
        setenv("XDG_DATA_HOME", relative, 1);
        EXPECT_TRUE(app_file_manager.save_params_to_data(Json{{"cid", "123456789012"}}, "from.json").ok());
    }

    fs::current_path(old_cwd);
    if (old_home) {
        setenv("HOME", old_home->c_str(), 1);
    } else {
        unsetenv("HOME");
    }
    EXPECT_TRUE(fs::is_empty(started_in));
    EXPECT_TRUE(fs::exists(home / ".local" / "share" / "ScrivoraClient" / "10" / "from.json"));
}
