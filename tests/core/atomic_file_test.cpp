// The one way every data file is written: a failure at any step leaves the
// old file byte for byte, no temporary file behind, and a message naming the
// step and the system's reason.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "support/save_failures.h"
#include "support/small_tmpfs.h"
#include "support/temp_data_home.h"
#include "utils/fileUtils/atomic_file.h"

namespace fs = std::filesystem;

namespace {

const std::string kOld = R"({"cid": "1234567890", "email": "old@qq.com"})";

// A path that cannot be opened reads as an empty string, the same as an empty file, so whether the
// file exists is checked through names().
std::string bytes_of(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test starts in a new folder that holds nothing but from.json with kOld in it.
class AtomicFile : public ::testing::Test {
protected:
    AtomicFile()
    {
        fs::create_directories(home_.root() / "dir");
        // The unnamed stream closes at the end of this statement, so the bytes are in the file
        // before a test body runs.
        std::ofstream(target_, std::ios::binary) << kOld;
    }
    // Lists the whole folder, so a leftover temporary file shows up whatever its name is.
    std::set<std::string> names() const
    {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(target_.parent_path())) {
            found.insert(entry.path().filename().string());
        }
        return found;
    }

    // Has to be declared before target_, whose initializer calls home_.root(); members are built
    // in declaration order.
    TempDataHome home_;
    const fs::path target_ = home_.root() / "dir" / "from.json";
};

}  // namespace

TEST_F(AtomicFile, ASaveReplacesTheFileWholeAndLeavesNothingElse)
{
    const std::string bytes(100000, 'n');
    EXPECT_TRUE(write_file_atomically(target_, bytes).ok());
    EXPECT_EQ(bytes_of(target_), bytes);
    EXPECT_EQ(names(), std::set<std::string>{"from.json"});
    struct stat st {};
    ASSERT_EQ(::stat(target_.c_str(), &st), 0);
    // Only the owner may read or write the saved file, whatever mode the stream in the constructor
    // gave the old one.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Empty content is a valid save: it empties the file and is not refused.
    EXPECT_TRUE(write_file_atomically(target_, "").ok());
    EXPECT_EQ(bytes_of(target_), "");
}

TEST_F(AtomicFile, AFailureAtAnyStepBeforeTheRenameKeepsTheOldFile)
{
    // What failed and why, in the author's words; the path follows.
    const struct Case {
        SaveStep step;
        int error_number;
        const char* message_start;
    } cases[] = {
        {SaveStep::Create, EACCES, "无法在同一文件夹中创建临时文件：没有权限（"},
        {SaveStep::Write, ENOSPC, "写入文件失败：磁盘空间不足（"},
        {SaveStep::Write, EDQUOT, "写入文件失败：超出了磁盘配额（"},
        {SaveStep::Sync, EIO, "无法把文件写入磁盘：磁盘读写出错（"},
        {SaveStep::Close, EIO, "无法关闭文件：磁盘读写出错（"},
        {SaveStep::Rename, EXDEV, "无法用新写入的文件替换原文件：不能跨磁盘移动文件（"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message_start);
        const ScopedEnvironment failing(saves_failing_at(c.step, c.error_number));
        const std::string error = write_file_atomically(target_, "new bytes").error();
        EXPECT_EQ(error.rfind(c.message_start, 0), 0u) << error;
        EXPECT_NE(error.find("from.json"), std::string::npos) << error;
        EXPECT_EQ(bytes_of(target_), kOld);
        EXPECT_EQ(names(), std::set<std::string>{"from.json"});
    }
}

TEST_F(AtomicFile, AFolderThatCannotBeSyncedIsReportedAfterTheNewBytesAreIn)
{
    const ScopedEnvironment failing(saves_failing_at(SaveStep::SyncFolder, EIO));
    const std::string error = write_file_atomically(target_, "new bytes").error();
    EXPECT_EQ(error.rfind("无法把文件夹写入磁盘：磁盘读写出错（", 0), 0u) << error;
    EXPECT_EQ(bytes_of(target_), "new bytes");
    EXPECT_EQ(names(), std::set<std::string>{"from.json"});
}

TEST_F(AtomicFile, OnARealFullFileSystemTheOldFileStays)
{
    SmallTmpfs disk(home_.root() / "dir", 64 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs (" << disk.error() << "); the seam cases above stand in";
    std::ofstream(target_, std::ios::binary) << kOld;
    ASSERT_GT(disk.fill_to_the_brim(), 0u);

    for (const std::size_t size : {std::size_t{1}, std::size_t{100}, std::size_t{100000}}) {
        SCOPED_TRACE(size);
        const std::string error = write_file_atomically(target_, std::string(size, 'n')).error();
        EXPECT_EQ(error.rfind("写入文件失败：磁盘空间不足（", 0), 0u) << error;
        EXPECT_EQ(bytes_of(target_), kOld);
        EXPECT_EQ(names(), (std::set<std::string>{"filler", "from.json"}));
    }
}

TEST_F(AtomicFile, ADataFileThatIsALinkStaysALinkAndItsTargetGetsTheBytes)
{
    const fs::path synced = home_.root() / "synced" / "from.json";
    fs::create_directories(synced.parent_path());
    std::ofstream(synced, std::ios::binary) << kOld;
    fs::remove(target_);
    // A relative link is resolved from the folder that holds it: dir/../synced/from.json is the
    // file made above.
    fs::create_symlink("../synced/from.json", target_);

    EXPECT_TRUE(write_file_atomically(target_, "new bytes").ok());
    // Renaming onto the link's own path would put a plain file in its place and leave the synced
    // file old.
    EXPECT_TRUE(fs::is_symlink(target_));
    EXPECT_EQ(bytes_of(synced), "new bytes");
    EXPECT_EQ(names(), std::set<std::string>{"from.json"});

    // A link into a folder that is gone: nothing to write into, and the link stays.
    fs::remove(target_);
    fs::create_symlink("../gone/from.json", target_);
    EXPECT_FALSE(write_file_atomically(target_, "new bytes").ok());
    // is_symlink looks at the link itself and does not follow it, so it holds for a link whose
    // target is missing.
    EXPECT_TRUE(fs::is_symlink(target_));
}
