// The window read as a screen reader reads it: through AT-SPI, on a real
// accessibility bus (at-spi2-core's launcher on a private D-Bus session of
// this test), from the program's window and history on the test's X
// server. The reading side is tests/accessibility/read_accessibility.py.
#include <gtest/gtest.h>
#include <QString>

#include <array>
#include <cstdio>
#include <string>

#include "api/tougao_api/records/sent_ledger.h"
#include "api/tougao_api/run/tougao_clock.h"
#include "support/temp_data_home.h"
#include "utils/json.h"
#include "utils/local_time.h"

namespace {

class AccessibilityBus : public DataHomeTest {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            GTEST_SKIP() << "needs an X server; scripts/test.sh runs the tests inside xvfb-run";
        }
    }

    // What the reader printed, the last line of its output.
    static Json read_through_atspi()
    {
        const std::string command = std::string("timeout 60 dbus-run-session -- /usr/bin/python3 ") +
                                    SCRIVORA_ACCESSIBILITY_READER + " " + SCRIVORA_ACCESSIBILITY_PROBE + " 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        EXPECT_NE(pipe, nullptr);
        if (pipe == nullptr) return {};
        std::string last;
        std::array<char, 65536> line{};
        while (fgets(line.data(), line.size(), pipe) != nullptr) last = line.data();
        EXPECT_EQ(pclose(pipe), 0);
        try {
            return Json::parse(last);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the reader printed no JSON: " << last;
            return {};
        }
    }
};

}  // namespace

TEST_F(AccessibilityBus, TheLogTheTableAndTheHistoryAreReadThroughAtSpi)
{
    const std::string time = format_local_time(tougao_now() - std::chrono::hours(1));
    write_data_file(kSentLedgerFile, Json::array({{{"planid", 57},
                                                   {"channelid", 301},
                                                   {"bianji_email", "zhang@163.com"},
                                                   {"time", time},
                                                   {"works_name", "春天"},
                                                   {"record", {{"planid", 57}, {"channelid", 301}}},
                                                   {"key", "k1"},
                                                   {"state", "uncertain"},
                                                   {"record_answered", false},
                                                   {"pingtai", "起点中文网"},
                                                   {"bianji", "张编辑"}}})
                                         .dump(4));
    const Json read = read_through_atspi();
    ASSERT_TRUE(read.is_object());

    // The activity log: a text with its lines, newest first, and its selection.
    const Json& log = read["log"];
    ASSERT_TRUE(log.is_object()) << read.dump();
    EXPECT_EQ(log["role"], "text");
    const QString text = QString::fromStdString(log["text"].get<std::string>());
    const QStringList lines = text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" - 第三行 ")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" - 第二行 ")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(" - 第一行 ")));
    EXPECT_EQ(log["count"], text.size());
    const int second_line = static_cast<int>(lines[0].size()) + 1;
    EXPECT_EQ(log["selections"], Json::array({Json::array({second_line, second_line + 3})}));

    EXPECT_EQ(read["plans"],
              Json::array({Json::array({" 1", "春天", "15", "2", "每天1封", "20封", "投稿中..", "暂停投稿  已售出"}),
                           Json::array({" 2", "秋日", "12", "0", "每天1封", "20封", "暂停", "开始投稿  已售出"})}));
    EXPECT_EQ(read["history_window"], "投稿记录 - 《春天》");
    EXPECT_EQ(read["history"], Json::array({Json::array({time, "起点中文网", "张编辑", "zhang@163.com", "结果未知"})}));
}
