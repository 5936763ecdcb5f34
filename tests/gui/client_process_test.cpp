// The real program, run as a child process under the X server of
// scripts/test.sh (xvfb-run), closed the way a window manager closes it: a
// WM_DELETE_WINDOW request to the main window. The program reads no
// arguments and no environment of its own; the child gets the xcb platform
// and, through XDG_DATA_HOME, this test's empty data home, so it has no
// stored form values and makes no request.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <QTest>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

#include "support/child_process.h"
#include "support/temp_data_home.h"
#include "x11_windows.h"

namespace {

const std::string kMainTitle = "Scrivora-AI邮箱客户端-v1.0.8";
const std::string kQuestionTitle = "提示";
constexpr std::uint32_t kKeyY = 0x79;
constexpr std::uint32_t kKeyN = 0x6e;

class ClientProcessTest : public DataHomeTest {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            GTEST_SKIP() << "needs an X server; scripts/test.sh runs the tests inside xvfb-run";
        }
        ASSERT_TRUE(x11_.connected()) << "cannot reach the X server at $DISPLAY";
    }

    void start_client()
    {
        client_ = std::make_unique<ChildProcess>(std::vector<std::string>{SCRIVORA_CLIENT_BINARY},
                                                 ChildOptions{{{"QT_QPA_PLATFORM", "xcb"}}, true});
    }

    // The client's shown window with this title, once it shows; 0 if it never does.
    std::uint32_t window_titled(const std::string& title)
    {
        std::uint32_t id = 0;
        const bool shown = QTest::qWaitFor([&] { return (id = x11_.shown_window(client_->pid(), title)) != 0; }, 20000);
        return shown ? id : 0;
    }
    // The shown question box, once it also holds the keyboard focus; 0 if it never does.
    std::uint32_t question_with_focus()
    {
        const std::uint32_t box = window_titled(kQuestionTitle);
        if (box == 0 || !QTest::qWaitFor([&] { return x11_.has_input_focus(box); }, 20000)) return 0;
        return box;
    }
    bool gone(const std::string& title)
    {
        return QTest::qWaitFor([&] { return x11_.shown_window(client_->pid(), title) == 0; }, 20000);
    }
    void read_output(std::chrono::milliseconds wait)
    {
        while (const auto line = client_->read_line(wait)) output_.push_back(*line);
    }
    // The client's wait status once it has ended by itself; nothing when it
    // is still running after `limit`. Its output is read all along, so a
    // full pipe never holds it up.
    std::optional<int> exit_status(std::chrono::seconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            read_output(std::chrono::milliseconds(20));
            if (const auto status = client_->wait_for_exit(std::chrono::milliseconds(0))) {
                read_output(std::chrono::milliseconds(0));
                return status;
            }
        }
        return std::nullopt;
    }
    long lines_ending_with(const std::string& text) const
    {
        return std::count_if(output_.begin(), output_.end(), [&](const std::string& line) {
            return line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0;
        });
    }

    X11Windows x11_;
    std::unique_ptr<ChildProcess> client_;
    std::vector<std::string> output_;  // its diagnostic log
};

}  // namespace

TEST_F(ClientProcessTest, ACloseRequestEndsTheProgramWithStatusZero)
{
    start_client();
    const std::uint32_t main_window = window_titled(kMainTitle);
    ASSERT_NE(main_window, 0u) << "the main window never showed";

    x11_.request_close(main_window);

    const std::optional<int> status = exit_status(std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value()) << "still running after the close request";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    // No plan running: no question, straight to the stop.
    EXPECT_EQ(lines_ending_with(" - DEBUG - 已停止定时任务"), 1);
}

TEST_F(ClientProcessTest, TheShownWindowHasNotLoadedLibcurl)
{
#ifdef SCRIVORA_CURL_SONAME
    // libcurl and the libraries below it would cost the start a good part
    // of its time; only a request loads them.
    start_client();
    ASSERT_NE(window_titled(kMainTitle), 0u) << "the main window never showed";
    std::ostringstream maps;
    maps << std::ifstream("/proc/" + std::to_string(client_->pid()) + "/maps").rdbuf();
    EXPECT_EQ(maps.str().find(SCRIVORA_CURL_SONAME), std::string::npos);
#else
    GTEST_SKIP() << "this build links libcurl";
#endif
}

TEST_F(ClientProcessTest, WithARunningPlanCachedTheCloseAsksAndNoKeepsTheProgram)
{
    // Closed during a run last time: the cache still lists the plan as running.
    write_data_file("userplan.json", R"([
    {
        "id": 57,
        "works_name": "春天",
        "status": 1
    }
])");
    start_client();
    const std::uint32_t main_window = window_titled(kMainTitle);
    ASSERT_NE(main_window, 0u) << "the main window never showed";

    x11_.request_close(main_window);
    std::uint32_t question = question_with_focus();
    ASSERT_NE(question, 0u) << "no question";
    x11_.type_key(question, kKeyN);
    ASSERT_TRUE(gone(kQuestionTitle));
    // Still there: a second close request gets the question again.
    EXPECT_NE(x11_.shown_window(client_->pid(), kMainTitle), 0u);
    x11_.request_close(main_window);
    question = question_with_focus();
    ASSERT_NE(question, 0u) << "the program did not ask again";
    x11_.type_key(question, kKeyY);

    const std::optional<int> status = exit_status(std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value()) << "still running after yes";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    // The worker was stopped once, after yes only.
    EXPECT_EQ(lines_ending_with(" - DEBUG - 已停止定时任务"), 1);
}

TEST_F(ClientProcessTest, SigtermAtLogoutEndsTheProgramLikeACloseWithoutItsQuestion)
{
    // A running plan cached: a close would ask, the session's end does not.
    write_data_file("userplan.json", R"([
    {
        "id": 57,
        "works_name": "春天",
        "status": 1
    }
])");
    start_client();
    ASSERT_NE(window_titled(kMainTitle), 0u) << "the main window never showed";

    ASSERT_EQ(kill(client_->pid(), SIGTERM), 0);

    const std::optional<int> status = exit_status(std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value()) << "still running after SIGTERM";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_EQ(lines_ending_with(" - INFO - 收到结束信号，AI邮箱客户端即将退出"), 1);
    EXPECT_EQ(lines_ending_with(" - DEBUG - 已停止定时任务"), 1);
    EXPECT_EQ(x11_.shown_window(client_->pid(), kQuestionTitle), 0u);
}
