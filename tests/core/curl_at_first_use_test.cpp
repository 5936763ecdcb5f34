// libcurl is loaded by the first request, not when the program starts, and a
// libcurl that cannot be loaded is that request's error. Each case runs in a
// child process of its own (this test program, a disabled test), so that no
// earlier test has loaded the library and the loader's search path can be set.
#include <gtest/gtest.h>
#include <link.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "api/tougao_api/service/http_client.h"
#include "support/child_process.h"
#include "support/work_files.h"

using namespace std::chrono_literals;

namespace {

#ifdef SCRIVORA_CURL_SONAME

bool curl_in_process()
{
    const auto is_curl = [](dl_phdr_info* info, size_t, void*) {
        const std::string name = info->dlpi_name;
        return static_cast<int>(name.find(SCRIVORA_CURL_SONAME) != std::string::npos);
    };
    return dl_iterate_phdr(is_curl, nullptr) != 0;
}

// This program running `child_test` in the environment `options` adds to
// this one's; fails the test unless the child passes.
void run_child(const std::string& child_test, const ChildOptions& options)
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    ChildProcess child({self, "--gtest_filter=" + child_test, "--gtest_also_run_disabled_tests"}, options);
    std::string output;
    while (const auto line = child.read_line(60s)) output += *line + "\n";
    const std::optional<int> status = child.wait_for_exit(10s);
    ASSERT_TRUE(status) << "the child still runs:\n" << output;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << output;
}

#endif

bool in_child() { return std::getenv("SCRIVORA_CURL_CHILD") != nullptr; }

// Nothing listens there: a request fails at once, after libcurl is loaded.
const ServiceEndpoint kNoService{"https://127.0.0.1:9", "", 5s};

}  // namespace

TEST(CurlAtFirstUse, TheFirstRequestLoadsLibcurl)
{
#ifdef SCRIVORA_CURL_SONAME
    run_child("CurlChild.DISABLED_LoadedByTheFirstUse", {{{"SCRIVORA_CURL_CHILD", "1"}}, true});
#else
    GTEST_SKIP() << "this build links libcurl";
#endif
}

TEST(CurlAtFirstUse, ALibcurlThatCannotBeLoadedIsTheRequestsError)
{
#ifdef SCRIVORA_CURL_SONAME
    // An empty file by libcurl's name, first on the loader's path.
    WorkFiles files;
    files.make(SCRIVORA_CURL_SONAME, "");
    run_child("CurlChild.DISABLED_ARequestWithoutLibcurl",
              {{{"SCRIVORA_CURL_CHILD", "1"}, {"LD_LIBRARY_PATH", files.dir()}}, true});
#else
    GTEST_SKIP() << "this build links libcurl";
#endif
}

TEST(CurlChild, DISABLED_LoadedByTheFirstUse)
{
    if (!in_child()) GTEST_SKIP() << "only as a child process";
#ifdef SCRIVORA_CURL_SONAME
    EXPECT_FALSE(curl_in_process());
    const Result<std::string> reply = http_post_json(kNoService, "/user-tougao/user-plans", "{}");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().find("cannot load libcurl"), std::string::npos) << reply.error();
    EXPECT_TRUE(curl_in_process());
#endif
}

TEST(CurlChild, DISABLED_ARequestWithoutLibcurl)
{
    if (!in_child()) GTEST_SKIP() << "only as a child process";
#ifdef SCRIVORA_CURL_SONAME
    const Result<std::string> reply = http_post_json(kNoService, "/user-tougao/user-plans", "{}");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().rfind("cannot load libcurl (" SCRIVORA_CURL_SONAME "): ", 0), 0u) << reply.error();
    // The same answer again, without another try.
    EXPECT_EQ(http_post_json(kNoService, "/user-tougao/user-plans", "{}").error(), reply.error());
#endif
}
