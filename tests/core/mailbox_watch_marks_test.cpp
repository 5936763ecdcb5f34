// The record of how far each folder of each mailbox has been read, and the
// folders a look reads.
#include <gtest/gtest.h>

#include "support/temp_data_home.h"
#include "utils/readEmail/mailbox_folders.h"
#include "utils/readEmail/mailbox_watch_marks.h"

namespace {

// Adds nothing to its base; it gives these tests a suite name of their own. The folder test below
// touches no file and does without it.
class MailboxWatchMarksTest : public DataHomeTest {};

}  // namespace

TEST_F(MailboxWatchMarksTest, MarksKeptPerMailboxAndFolder)
{
    // Nothing saved yet is a successful load with an empty mark, not a failure.
    EXPECT_EQ(load_folder_mark("author@qq.com", "INBOX"), std::optional<FolderMark>{});
    ASSERT_TRUE(save_folder_mark("author@qq.com", "INBOX", {7, 42}));
    // The braces hold the UIDVALIDITY, then the highest UID. The address is saved in mixed case
    // and read back in lower case below, so its case must not matter.
    ASSERT_TRUE(save_folder_mark("Author@QQ.com", "Junk", {8, 3}));
    ASSERT_TRUE(save_folder_mark("author@163.com", "INBOX", {1, 1700000355}));
    // Replaces 42 by 43 for this one folder; the Junk mark of the same mailbox has to survive.
    ASSERT_TRUE(save_folder_mark("author@qq.com", "INBOX", {7, 43}));
    EXPECT_EQ(load_folder_mark("AUTHOR@qq.com", "INBOX"), std::optional<FolderMark>(FolderMark{7, 43}));
    EXPECT_EQ(load_folder_mark("author@qq.com", "Junk"), std::optional<FolderMark>(FolderMark{8, 3}));
    EXPECT_EQ(load_folder_mark("author@163.com", "INBOX"), std::optional<FolderMark>(FolderMark{1, 1700000355}));
    const auto file = read_data_file(kMailboxWatchFile);
    ASSERT_TRUE(file);
    EXPECT_NE(file->find("\"highest_uid\": 43"), std::string::npos) << *file;
}

// Valid JSON of the wrong shape counts as no mark, and a save replaces it. The last value,
// 4294967296, is 2^32, one more than an unsigned 32-bit number holds; -1 is below the range.
TEST_F(MailboxWatchMarksTest, DamagedMarksStartAfreshWithoutFailingTheSave)
{
    for (const std::string& damaged : std::vector<std::string>{
             "[1, 2]", "{\"author@qq.com\": 5}",
             "{\"author@qq.com\": {\"INBOX\": {\"uidvalidity\": -1, \"highest_uid\": 3}}}",
             "{\"author@qq.com\": {\"INBOX\": {\"uidvalidity\": 4294967296, \"highest_uid\": 3}}}"}) {
        SCOPED_TRACE(damaged);
        write_data_file(kMailboxWatchFile, damaged);
        const auto loaded = load_folder_mark("author@qq.com", "INBOX");
        ASSERT_TRUE(loaded);
        EXPECT_FALSE(*loaded);
        ASSERT_TRUE(save_folder_mark("author@qq.com", "INBOX", {2, 9}));
        EXPECT_EQ(load_folder_mark("author@qq.com", "INBOX"), std::optional<FolderMark>(FolderMark{2, 9}));
    }
    // Text that is not JSON at all is different: here the load itself fails.
    write_data_file(kMailboxWatchFile, "{not json");
    EXPECT_FALSE(load_folder_mark("author@qq.com", "INBOX"));
}

TEST(MailboxFolders, MarkersFirstThenTheProvidersNames)
{
    // Each entry is the name on the wire, the readable name and the attributes. Plain "Junk"
    // stands before the folder marked \Junk, so neither list order nor a known name may win over
    // the marker.
    const std::vector<ImapFolder> marked{
        {"INBOX", "INBOX", {"\\HasNoChildren"}},
        {"Junk", "Junk", {}},
        {"&V4NXPpCuTvY-", "垃圾邮件", {"\\Junk"}},
        {"Sent Messages", "Sent Messages", {"\\NoSelect", "\\Sent"}},
        {"&XfJT0ZAB-", "已发送", {}},
    };
    EXPECT_EQ(folder_for(FolderRole::Junk, marked)->wire_name, "&V4NXPpCuTvY-");
    // A marked folder that cannot be opened does not count: the known name does.
    EXPECT_EQ(folder_for(FolderRole::Sent, marked)->wire_name, "&XfJT0ZAB-");
    EXPECT_EQ(folder_for(FolderRole::Inbox, marked)->wire_name, "INBOX");

    // No folder here carries a marker for its role, so the names alone decide.
    const std::vector<ImapFolder> qq{
        {"INBOX", "INBOX", {}},
        {"Sent Messages", "Sent Messages", {}},
        {"Junk", "Junk", {}},
        {"&UXZO1mWHTvZZOQ-", "其他文件夹", {"\\NoSelect", "\\HasChildren"}},
    };
    EXPECT_EQ(folder_for(FolderRole::Junk, qq)->wire_name, "Junk");
    EXPECT_EQ(folder_for(FolderRole::Sent, qq)->wire_name, "Sent Messages");

    const std::vector<ImapFolder> bare{{"inbox", "inbox", {}}, {"Spam", "Spam", {}}};
    // INBOX is matched without regard to case, but the server's own spelling is returned.
    EXPECT_EQ(folder_for(FolderRole::Inbox, bare)->wire_name, "inbox");
    // "Spam" without a marker is not taken for Junk: the result is empty, and callers must check
    // it before use.
    EXPECT_FALSE(folder_for(FolderRole::Junk, bare));
    // The inbox is found even in an empty list, as IMAP reserves that name for it.
    EXPECT_EQ(folder_for(FolderRole::Inbox, {})->wire_name, "INBOX");
}
