// The Date and Message-ID of the client's mails.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <regex>
#include <set>
#include <string>

#include "utils/sendEmail/message_identity.h"

namespace {

// The process's time zone set to a POSIX rule for a span, then restored.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* rule)
    {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", rule, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (old_) {
            setenv("TZ", old_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> old_;
};

}  // namespace

TEST(MessageIdentity, DateIsLocalTimeWithItsOffsetAndEnglishNames)
{
    using namespace std::chrono;
    // 2027-01-04 02:02:00 UTC, and half a second later (seconds are not rounded up).
    const WallTime when = WallTime(sys_days{year(2027) / January / 4}) + hours(2) + minutes(2);
    const struct {
        const char* rule;
        const char* date;
    } cases[] = {
        {"CST-8", "Mon, 04 Jan 2027 10:02:00 +0800"},    {"EST5", "Sun, 03 Jan 2027 21:02:00 -0500"},
        {"IST-5:30", "Mon, 04 Jan 2027 07:32:00 +0530"}, {"NST3:30", "Sun, 03 Jan 2027 22:32:00 -0330"},
        {"UTC0", "Mon, 04 Jan 2027 02:02:00 +0000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        const ScopedTimeZone zone(c.rule);
        EXPECT_EQ(mail_date(when), c.date);
        EXPECT_EQ(mail_date(when + milliseconds(999)), c.date);
    }
    const ScopedTimeZone zone("CST-8");
    EXPECT_EQ(mail_date(WallTime(sys_days{year(2028) / December / 31}) + hours(16)), "Mon, 01 Jan 2029 00:00:00 +0800");
}

TEST(MessageIdentity, MessageIdsAreFreshAtTheSendersDomain)
{
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string id = new_message_id("author@qq.com");
        ASSERT_TRUE(std::regex_match(id, std::regex("<[0-9a-f]{32}@qq\\.com>"))) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
    EXPECT_TRUE(std::regex_match(new_message_id("a@mail.163.com"), std::regex("<[0-9a-f]{32}@mail\\.163\\.com>")));
    // A domain that could not stand there.
    for (const char* address : {"nodomain", "a@", "a@b c", "a@(x)", "a@.x", "a@x..y", "a@x\"y"}) {
        EXPECT_TRUE(std::regex_match(new_message_id(address), std::regex("<[0-9a-f]{32}@localhost\\.invalid>")))
            << address;
    }
}
