// The data directory's lock never locks the author out: a lock file whose
// holder cannot be confirmed alive is reported for the author to decide, a
// live holder still keeps a second copy away, and a lock that cannot be made
// at all says why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLockFile>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/small_tmpfs.h"
#include "support/temp_data_home.h"
#include "utils/fileUtils/app_dirs_manager.h"
#include "utils/fileUtils/instance_lock.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string host_name()
{
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

// A PID no process has: a child that has ended and been reaped.
pid_t ended_pid()
{
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

class InstanceLockTest : public DataHomeTest {
protected:
    fs::path lock_file() const { return data_dir() / kInstanceLockFile; }
    // In place, as a copy's own write would be: a holder keeps its flock on this very file.
    void write_lock(const std::string& bytes) const
    {
        fs::create_directories(data_dir());
        std::ofstream(lock_file(), std::ios::binary | std::ios::trunc) << bytes;
    }

    // True once some process holds an exclusive flock on the lock file.
    bool flock_is_held() const
    {
        const int fd = ::open(lock_file().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(fd);
        return held;
    }

    // A process of another program that holds the lock file the way a live
    // copy does (flock), whatever the file says.
    std::unique_ptr<ChildProcess> hold_with_flock()
    {
        // The shell takes the flock on its own descriptor and becomes the
        // sleep, so the process stopped is the one that holds the lock and
        // nothing outlives it.
        auto holder = std::make_unique<ChildProcess>(std::vector<std::string>{
            "/bin/sh", "-c", "exec 9<\"$0\" && /usr/bin/flock -x 9 && exec /bin/sleep 60", lock_file().string()});
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!flock_is_held() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(flock_is_held()) << "the holder never took its flock";
        return holder;
    }

    // A running process whose program is called scrivora-client (a copy of
    // sleep), holding nothing: QLockFile takes its PID for a live copy.
    std::unique_ptr<ChildProcess> namesake_process()
    {
        const fs::path program = data_home_.root() / "bin" / "scrivora-client";
        fs::create_directories(program.parent_path());
        fs::copy_file("/bin/sleep", program);
        return std::make_unique<ChildProcess>(std::vector<std::string>{program.string(), "60"});
    }

    std::string lock_text() const { return read_data_file(kInstanceLockFile).value_or(""); }
    std::string our_pid_line() const { return std::to_string(::getpid()) + "\n"; }
};

}  // namespace

TEST_F(InstanceLockTest, AFreeDataDirectoryIsTakenAndALiveHolderKeepsItsLock)
{
    InstanceLock first = take_instance_lock(app_file_manager);
    ASSERT_EQ(first.kind, InstanceLock::Kind::Taken) << first.error;
    EXPECT_EQ(lock_text().rfind(our_pid_line(), 0), 0u);
    EXPECT_EQ(first.path, lock_file().string());
    first.lock.reset();
    EXPECT_FALSE(fs::exists(lock_file())) << "a released lock leaves its file";

    // Whatever the file says, a process holding it is a live copy.
    for (const std::string& bytes :
         {std::string("garbage\x01\x02"), std::to_string(ended_pid()) + "\nscrivora-client\n"}) {
        SCOPED_TRACE(bytes);
        write_lock(bytes);
        const auto holder = hold_with_flock();
        EXPECT_EQ(take_instance_lock(app_file_manager).kind, InstanceLock::Kind::HeldElsewhere);
        // Even the author's word does not take a live copy's lock.
        EXPECT_EQ(take_over_instance_lock(app_file_manager).kind, InstanceLock::Kind::HeldElsewhere);
        EXPECT_EQ(lock_text(), bytes);
        holder->stop();
    }
}

TEST_F(InstanceLockTest, ALockFileWhoseHolderCannotBeConfirmedIsLeftForTheAuthorThenTakenOver)
{
    const auto namesake = namesake_process();
    const std::string namesake_pid = std::to_string(namesake->pid());
    const struct Case {
        const char* what;
        std::string bytes;
        std::string holder;  // what the result names; empty when unreadable
    } cases[] = {
        {"garbage bytes", "\x89PNG\r\n\x1a\n\0\0\0", ""},
        {"an empty file", "", ""},
        {"a live process of our name that does not hold it", namesake_pid + "\nscrivora-client\n" + host_name() + "\n",
         "process " + namesake_pid + " (scrivora-client) on " + host_name()},
        {"a process on another machine", namesake_pid + "\nscrivora-client\nelsewhere.example\n",
         "process " + namesake_pid + " (scrivora-client) on elsewhere.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_lock(c.bytes);

        const InstanceLock found = take_instance_lock(app_file_manager);
        EXPECT_EQ(found.kind, InstanceLock::Kind::Unconfirmed);
        EXPECT_EQ(found.holder, c.holder);
        EXPECT_EQ(found.path, lock_file().string());
        EXPECT_FALSE(found.error.empty());
        EXPECT_EQ(lock_text(), c.bytes) << "asking changed the lock file";

        InstanceLock taken = take_over_instance_lock(app_file_manager);
        ASSERT_EQ(taken.kind, InstanceLock::Kind::Taken) << taken.error;
        EXPECT_EQ(lock_text().rfind(our_pid_line(), 0), 0u);
        // And it is a real lock: the next start finds a live copy.
        EXPECT_EQ(take_instance_lock(app_file_manager).kind, InstanceLock::Kind::HeldElsewhere);
    }
    namesake->stop();
}

TEST_F(InstanceLockTest, TheLockOfADeadCopyOrOfAProcessOfAnotherProgramIsTakenWithoutAQuestion)
{
    auto other_program = std::make_unique<ChildProcess>(std::vector<std::string>{"/bin/sleep", "60"});
    for (const pid_t pid : {ended_pid(), other_program->pid()}) {
        SCOPED_TRACE(pid);
        write_lock(std::to_string(pid) + "\nscrivora-client\n" + host_name() + "\n");
        InstanceLock taken = take_instance_lock(app_file_manager);
        ASSERT_EQ(taken.kind, InstanceLock::Kind::Taken) << taken.error;
        EXPECT_EQ(lock_text().rfind(our_pid_line(), 0), 0u);
    }
    other_program->stop();
}

TEST_F(InstanceLockTest, ALockThatCannotBeCreatedSaysWhy)
{
    // A file where the data directory should be: nothing can be made there,
    // not even by root.
    fs::create_directories(data_dir().parent_path());
    std::ofstream(data_dir()) << "not a folder";
    const InstanceLock blocked = take_instance_lock(app_file_manager);
    EXPECT_EQ(blocked.kind, InstanceLock::Kind::Unavailable);
    EXPECT_FALSE(blocked.error.empty());
    fs::remove(data_dir());

    SmallTmpfs disk(data_home_.root(), 64 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs (" << disk.error() << ") for a full or read-only directory";
    fs::create_directories(data_dir());
    ASSERT_GT(disk.fill_to_the_brim(), 0u);
    const InstanceLock full = take_instance_lock(app_file_manager);
    EXPECT_EQ(full.kind, InstanceLock::Kind::Unavailable);
    EXPECT_FALSE(fs::exists(lock_file()));

    fs::remove(data_home_.root() / "filler");
    ASSERT_TRUE(disk.make_read_only()) << disk.error();
    const InstanceLock read_only = take_instance_lock(app_file_manager);
    EXPECT_EQ(read_only.kind, InstanceLock::Kind::Unavailable);
    EXPECT_NE(read_only.error.find(lock_file().string()), std::string::npos) << read_only.error;
}
