// A crash of the client must not leave its memory, and the authorization code
// in it, in a core file.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "process/core_dumps.h"

// In a child process, so the test program itself stays as it was.
TEST(CoreDumps, TheProcessIsNoLongerDumpable)
{
    if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 1) GTEST_SKIP() << "this test program is not dumpable to begin with";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool forbidden = forbid_core_dumps().ok();
        ::_exit(forbidden && ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
