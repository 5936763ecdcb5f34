/*
 * Checks how a mail address is split and which addresses may go into an SMTP command or a message
 * header. Each address in the table passes through both checks, because they differ: non-ASCII
 * text is refused only in a header. Line breaks and angle brackets are refused in both, since they
 * could end the address early and add a command or header of their own.
 */
#include <gtest/gtest.h>

#include "utils/sendEmail/mail_address.h"
#include "utils/text.h"

TEST(MailDomain, TextAfterTheLastAtOrTheWholeAddress)
{
    EXPECT_EQ(mail_domain("author@qq.com"), "qq.com");
    // The last @ decides, and letter case is kept, so a caller comparing domains has to allow for
    // capitals.
    EXPECT_EQ(mail_domain("a@b@163.com"), "163.com");
    EXPECT_EQ(mail_domain("nohost"), "nohost");
    EXPECT_EQ(mail_domain("a@"), "");
    EXPECT_EQ(mail_domain("a@QQ.COM"), "QQ.COM");
}

TEST(AddressProblems, ControlCharactersAngleBracketsAndLengthEverywhereNonAsciiInHeaders)
{
    struct Case {
        std::string address;
        bool command_problem;
        bool header_problem;
    };
    // "@163.com" has 8 bytes, so 246 + 8 = 254 is the longest address accepted and 247 + 8 = 255
    // the first refused.
    const std::vector<Case> cases{
        {"author@qq.com", false, false},
        {"first.last+tag@163.com", false, false},
        {"x@evil.com>\r\nRCPT TO:<author@qq.com", true, true},
        {"editor@163.com\nBcc: spy@example.com", true, true},
        {"a\x01@qq.com", true, true},
        {"a\x7f@qq.com", true, true},
        {"a\t@qq.com", true, true},
        {"<editor@163.com", true, true},
        {"editor@163.com> NOTIFY=NEVER", true, true},
        {"作者@qq.com", false, true},
        // At most 254 octets (a path of 256 with its brackets); a longer one
        // made a To line of more than 998 bytes (mime_message fuzz target).
        {std::string(246, 'a') + "@163.com", false, false},
        {std::string(247, 'a') + "@163.com", true, true},
        {std::string(1000, 'a') + "@163.com", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(escape_controls(c.address));
        const Status command = check_command_address(c.address);
        const Status header = check_header_address(c.address);
        EXPECT_EQ(!command, c.command_problem);
        EXPECT_EQ(!header, c.header_problem);
        for (const Status& checked : {command, header}) {
            if (!checked) {
                EXPECT_FALSE(checked.error().empty());
                // The reason must stay on one line even when the refused address itself holds CR
                // or LF.
                EXPECT_EQ(checked.error().find_first_of("\r\n"), std::string::npos) << checked.error();
            }
        }
    }
    EXPECT_EQ(escape_controls("a\r\nb\x01"), "a\\r\\nb\\x01");
}
