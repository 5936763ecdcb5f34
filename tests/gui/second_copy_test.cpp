// The built program started more than once on one data directory, under the
// X server of scripts/test.sh (xvfb-run): a second copy shows one box and
// ends without touching anything; a lock file nobody can be seen holding is
// asked about first; the lock of a killed copy does not stop the next start. And the program survives its standard
// error being a pipe nobody reads any more.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "api/tougao_api/records/send_record_outbox.h"
#include "api/tougao_api/records/sent_ledger.h"
#include "support/child_process.h"
#include "support/temp_data_home.h"
#include "utils/fileUtils/instance_lock.h"
#include "x11_windows.h"

namespace {

const std::string kMainTitle = "Scrivora-AI邮箱客户端-v1.0.8";
const std::string kBoxTitle = "提示";

std::string file_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Client {
    std::unique_ptr<ChildProcess> process;
    std::vector<std::string> output;  // its diagnostic log, as far as read
};

class SecondCopyTest : public DataHomeTest {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            GTEST_SKIP() << "needs an X server; scripts/test.sh runs the tests inside xvfb-run";
        }
        ASSERT_TRUE(x11_.connected()) << "cannot reach the X server at $DISPLAY";
    }

    static Client start_client()
    {
        return {std::make_unique<ChildProcess>(std::vector<std::string>{SCRIVORA_CLIENT_BINARY},
                                               ChildOptions{{{"QT_QPA_PLATFORM", "xcb"}}, true}),
                {}};
    }

    std::uint32_t window_titled(const Client& client, const std::string& title)
    {
        std::uint32_t id = 0;
        const bool shown =
            QTest::qWaitFor([&] { return (id = x11_.shown_window(client.process->pid(), title)) != 0; }, 20000);
        return shown ? id : 0;
    }

    static void read_output(Client& client, std::chrono::milliseconds wait)
    {
        while (const auto line = client.process->read_line(wait)) client.output.push_back(*line);
    }

    // The client's wait status once it has ended by itself, reading its
    // output all along; nothing while it still runs after `limit`.
    static std::optional<int> exit_status(Client& client, std::chrono::seconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            read_output(client, std::chrono::milliseconds(20));
            if (const auto status = client.process->wait_for_exit(std::chrono::milliseconds(0))) {
                read_output(client, std::chrono::milliseconds(0));
                return status;
            }
        }
        return std::nullopt;
    }

    static bool wrote(const Client& client, const std::string& part)
    {
        return std::any_of(client.output.begin(), client.output.end(),
                           [&](const std::string& line) { return line.find(part) != std::string::npos; });
    }

    // Every file below the data home but the lock, with its bytes and time.
    std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>> files_in_data_home() const
    {
        std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(data_home_.root())) {
            if (!entry.is_regular_file() || entry.path().filename() == kInstanceLockFile) continue;
            if (entry.path().string().find("keyrings") != std::string::npos) continue;
            files[entry.path().string()] = {file_bytes(entry.path()), entry.last_write_time()};
        }
        return files;
    }

    std::string lock_holder() const
    {
        const std::string text = file_bytes(data_dir() / kInstanceLockFile);
        return text.substr(0, text.find('\n'));
    }

    X11Windows x11_;
};

}  // namespace

TEST_F(SecondCopyTest, ASecondCopyShowsOneBoxAndEndsWithoutTouchingAnything)
{
    write_data_file("userplan.json", "[]");
    write_data_file(kPendingRecordsFile, "[]");
    write_data_file(kSentLedgerFile, "[]");
    Client first = start_client();
    ASSERT_NE(window_titled(first, kMainTitle), 0u) << "the first copy's window never showed";
    const std::string first_pid = std::to_string(first.process->pid());
    ASSERT_EQ(lock_holder(), first_pid);
    const auto files_before = files_in_data_home();

    Client second = start_client();
    const std::uint32_t box = window_titled(second, kBoxTitle);
    ASSERT_NE(box, 0u) << "the second copy showed no box";
    EXPECT_EQ(x11_.shown_windows_of(second.process->pid()).size(), 1u) << "the box should be all it shows";
    x11_.request_close(box);

    const std::optional<int> status = exit_status(second, std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value()) << "the second copy still runs after its box";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_TRUE(wrote(second, " - INFO - AI邮箱客户端已在运行，本次启动不打开窗口"));
    // No window was built: no data file read, no form restored, no worker.
    EXPECT_FALSE(wrote(second, "获取数据文件路径"));
    EXPECT_FALSE(wrote(second, "输入框值"));
    EXPECT_FALSE(wrote(second, "定时任务"));
    EXPECT_EQ(files_in_data_home(), files_before);

    // The first copy goes on, holding its lock, until it is closed.
    EXPECT_EQ(lock_holder(), first_pid);
    const std::uint32_t main_window = window_titled(first, kMainTitle);
    ASSERT_NE(main_window, 0u);
    x11_.request_close(main_window);
    const std::optional<int> first_status = exit_status(first, std::chrono::seconds(20));
    ASSERT_TRUE(first_status.has_value());
    EXPECT_TRUE(WIFEXITED(*first_status) && WEXITSTATUS(*first_status) == 0);
    EXPECT_FALSE(std::filesystem::exists(data_dir() / kInstanceLockFile)) << "a closed copy leaves its lock behind";
}

TEST_F(SecondCopyTest, AnUnreadableLockFileIsAskedAboutAndNoEndsTheStartWithoutTouchingAnything)
{
    const std::string garbage = "\x89PNG\r\n\x1a\n";
    write_data_file(kInstanceLockFile, garbage);
    write_data_file(kSentLedgerFile, "[]");
    const auto files_before = files_in_data_home();

    Client client = start_client();
    const std::uint32_t box = window_titled(client, kBoxTitle);
    ASSERT_NE(box, 0u) << "no question about the lock file";
    EXPECT_EQ(x11_.shown_windows_of(client.process->pid()).size(), 1u) << "the question should be all it shows";
    // Closed like a window manager closes it: the answer is no.
    x11_.request_close(box);

    const std::optional<int> status = exit_status(client, std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value()) << "the client still runs after its question";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_TRUE(wrote(client, " - INFO - 无法确认AI邮箱客户端是否已在运行"));
    EXPECT_FALSE(wrote(client, "获取数据文件路径"));
    EXPECT_EQ(files_in_data_home(), files_before);
    EXPECT_EQ(file_bytes(data_dir() / kInstanceLockFile), garbage);
}

TEST_F(SecondCopyTest, TheLockOfAKilledCopyDoesNotStopTheNextStart)
{
    Client killed = start_client();
    ASSERT_NE(window_titled(killed, kMainTitle), 0u);
    ASSERT_EQ(kill(killed.process->pid(), SIGKILL), 0);
    ASSERT_TRUE(killed.process->wait_for_exit(std::chrono::seconds(10)).has_value());
    ASSERT_TRUE(std::filesystem::exists(data_dir() / kInstanceLockFile)) << "nothing left to take over";

    Client next = start_client();
    const std::uint32_t main_window = window_titled(next, kMainTitle);
    ASSERT_NE(main_window, 0u) << "the next start did not open its window";
    EXPECT_EQ(x11_.shown_window(next.process->pid(), kBoxTitle), 0u);
    EXPECT_EQ(lock_holder(), std::to_string(next.process->pid()));

    x11_.request_close(main_window);
    const std::optional<int> status = exit_status(next, std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

TEST_F(SecondCopyTest, AStandardErrorNobodyReadsDoesNotEndTheProgram)
{
    Client client = start_client();
    // From here on every log line the program writes meets a closed pipe.
    client.process->close_output();
    const std::uint32_t main_window = window_titled(client, kMainTitle);
    ASSERT_NE(main_window, 0u) << "the program ended before its window showed";

    x11_.request_close(main_window);
    std::optional<int> status;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (status = client.process->wait_for_exit(std::chrono::milliseconds(0))).has_value(); }, 20000));
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}
