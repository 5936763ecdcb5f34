/*
 * Checks the shape of log lines and the way they reach the terminal. The format tests call
 * format_log_line with fixed local times and compare whole strings, so they need no output. The
 * Logger tests write through the shared logger while standard error is captured, then take the
 * captured text apart line by line. The last one also installs a tap on that logger, which has to
 * be removed before the test ends.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <thread>

#include "extension/logger.h"
#include "support/scoped_engine.h"

namespace {

// Built from local time because the stamp is printed in local time, so the expected text does not
// depend on the machine's zone.
std::chrono::system_clock::time_point local_time(int y, int mo, int d, int h, int mi, int s, int ms)
{
    return local_date_time(y, mo, d, h, mi, s) + std::chrono::milliseconds(ms);
}

}  // namespace

TEST(LogLineFormat, StampLevelAndMessageWithZeroPaddedMilliseconds)
{
    const auto when = local_time(2025, 1, 31, 8, 5, 9, 5);
    EXPECT_EQ(format_log_line(when, LogLevel::Info, "已开启定时任务"),
              "2025-01-31 08:05:09,005 - INFO - 已开启定时任务\n");
    EXPECT_EQ(format_log_line(local_time(2025, 12, 1, 23, 59, 59, 999), LogLevel::Error, "x"),
              "2025-12-01 23:59:59,999 - ERROR - x\n");
    // An empty message still leaves the separator, its trailing space and the line break.
    EXPECT_EQ(format_log_line(local_time(2025, 12, 1, 0, 0, 0, 0), LogLevel::Debug, ""),
              "2025-12-01 00:00:00,000 - DEBUG - \n");
}

TEST(LogLineFormat, ExtraLinesOfAMessageStayRaw)
{
    // 40 milliseconds print as 040. Later lines of a message get no stamp and no escaping, so one
    // message can span several lines of the log.
    const auto when = local_time(2025, 1, 31, 8, 5, 9, 40);
    EXPECT_EQ(format_log_line(when, LogLevel::Error, "发送邮件失败: first\nsecond\n  third"),
              "2025-01-31 08:05:09,040 - ERROR - 发送邮件失败: first\nsecond\n  third\n");
}

TEST(Logger, EveryLevelReachesStandardErrorAndNothingStandardOutput)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    logger.debug("d-line");
    logger.info("i-line");
    logger.error("e-line");
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "");
    const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} - (DEBUG|INFO|ERROR) - (d|i|e)-line\n)");
    std::smatch m;
    std::string rest = err;
    std::vector<std::string> levels;
    while (std::regex_search(rest, m, line)) {
        // regex_search would skip over stray text, so a match that starts later than 0 means
        // something else was written in between.
        EXPECT_EQ(m.position(0), 0) << "unexpected text before a line: " << rest;
        levels.push_back(m[1]);
        // m points into rest, so the level has to be copied out before rest is replaced.
        rest = m.suffix();
    }
    EXPECT_EQ(rest, "");
    EXPECT_EQ(levels, (std::vector<std::string>{"DEBUG", "INFO", "ERROR"}));
}

TEST(Logger, LinesFromTwoThreadsNeverInterleave)
{
    std::vector<std::string> lines;
    // The tap adds to the vector without a lock of its own, so it relies on the logger calling it
    // for one line at a time.
    logger.set_tap_for_tests([&](const std::string& l) { lines.push_back(l); });
    testing::internal::CaptureStderr();
    const std::string a(3000, 'a');
    const std::string b(3000, 'b');
    auto writer = [](const std::string& text) {
        for (int i = 0; i < 200; ++i) logger.debug(text);
    };
    std::thread t1(writer, a);
    std::thread t2(writer, b);
    t1.join();
    t2.join();
    const std::string err = testing::internal::GetCapturedStderr();
    // The tap refers to a local vector, so it is removed before the assertion below can leave the
    // test early.
    logger.set_tap_for_tests(nullptr);

    ASSERT_EQ(lines.size(), 400u);
    // Every line on stderr is whole: its message is all a's or all b's.
    size_t start = 0;
    int count = 0;
    while (start < err.size()) {
        const size_t end = err.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        // The prefix is 23 characters of stamp and 11 of " - DEBUG - ", together 34. Another level
        // name would shift this.
        const std::string msg =
            err.substr(start, end - start).substr(34);  // after "YYYY-MM-DD HH:MM:SS,mmm - DEBUG - "
        EXPECT_TRUE(msg == a || msg == b) << "mixed line at " << count;
        start = end + 1;
        ++count;
    }
    // Two writers of 200 lines each; a lost or split line would change the count.
    EXPECT_EQ(count, 400);
}
