#include <gtest/gtest.h>

#include "api/tougao_api/sent_ledger.h"
#include "support/temp_data_home.h"

namespace {

class SentLedgerTimes : public DataHomeTest {};

}  // namespace

TEST_F(SentLedgerTimes, ATimeTheClockCannotHoldKeepsItsEntry)
{
    // Years the 64-bit nanosecond clock cannot hold; converting them
    // overflowed (the data-files fuzz target's ledger had 1012).
    for (const char* time : {"1012-01-31 10:02:00", "1600-01-01 00:00:00", "2300-01-01 00:00:00"}) {
        SCOPED_TRACE(time);
        const Json entries = Json::array({{{"planid", 57},
                                           {"channelid", 301},
                                           {"bianji_email", "zhang@163.com"},
                                           {"time", time},
                                           {"works_name", "春天的故事"},
                                           {"record", {{"planid", 57}, {"channelid", 301}}}}});
        write_data_file(kSentLedgerFile, entries.dump(4, ' ', false));

        const SentMailLookup lookup = find_sent_mail(57, 301, "zhang@163.com");
        ASSERT_TRUE(lookup.ok) << lookup.error;
        // A time it cannot read keeps the entry: forgetting a mail is worse.
        ASSERT_TRUE(lookup.found.has_value());
        EXPECT_EQ(lookup.found->channelid, 301);
    }
}
