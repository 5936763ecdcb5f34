// The attachment's name comes from the service's mail subject; it must name
// a file inside the work file's folder and nowhere else.
#include <gtest/gtest.h>

#include <stdexcept>

#include "gui/select_file/attachment_copy.h"

// The two functions must agree on each title in the table: one that check_attachment_title()
// passes becomes the title plus ".docx", and one it refuses makes attachment_file_name() throw.
TEST(AttachmentTitle, NamesAFileInsideTheFolderOrSaysWhyNot)
{
    struct Case {
        std::string title;
        std::string problem;  // empty: the title is fine
    };
    const std::string control = "it holds a control character";
    const std::string separator = "it holds a path separator";
    // Two dots are refused by themselves only as the whole title, so "a..b" passes and "../../x"
    // fails for its separator. The NUL case gives its length, 3, because a plain literal would end
    // at the NUL and test just "x".
    const std::vector<Case> cases{
        {"投稿：《长河》第一卷", ""},
        {"Re. draft v2", ""},
        {".", ""},
        {"...", ""},
        {"a..b", ""},
        {"../../x", separator},
        {"sub/x", separator},
        {"sub\\x", separator},
        {"/etc/x", separator},
        {"..", "it is a \"..\" component"},
        {std::string("x\0y", 3), control},
        {"x\ty", control},
        {"x\x7fy", control},
        {"x\xc2\x85y", control},  // U+0085, a C1 control
#ifdef _WIN32
        {"what?", "it holds \"?\", which a file name cannot hold"},
        {"a*b", "it holds \"*\", which a file name cannot hold"},
        {"c:x", "it holds \":\", which a file name cannot hold"},
#else
        {"what?", ""},
        {"a*b <c>:\"d\"|", ""},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const Status usable = check_attachment_title(c.title);
        if (c.problem.empty()) {
            EXPECT_TRUE(usable.ok()) << usable.error();
            EXPECT_EQ(attachment_file_name(c.title), c.title + ".docx");
        } else {
            // Ends the test if the title was accepted, as the checks below need an error to read.
            ASSERT_FALSE(usable.ok());
            const std::string& problem = usable.error();
            // The message opens with the quoted title and closes with the reason, so only its two
            // ends are compared.
            EXPECT_EQ(problem.rfind("mail subject \"", 0), 0u) << problem;
            EXPECT_EQ(problem.substr(problem.size() - c.problem.size()), c.problem) << problem;
            EXPECT_THROW(attachment_file_name(c.title), std::runtime_error);
        }
    }
}

TEST(AttachmentTitle, AControlCharacterIsWrittenVisiblyInTheReason)
{
    EXPECT_EQ(check_attachment_title("a\r\nb").error(),
              "mail subject \"a\\r\\nb\" cannot name the attachment: it holds a control character");
}

TEST(AttachmentPath, JoinsWithForwardSlashesOnlyWhereThePlatformSeparates)
{
    EXPECT_EQ(path_in_folder("/home/作者/稿件", "长河.docx"), "/home/作者/稿件/长河.docx");
    EXPECT_EQ(path_in_folder("/", "x.docx"), "/x.docx");
#ifdef _WIN32
    EXPECT_EQ(path_in_folder("C:\\稿件\\2024", "x.docx"), "C:/稿件/2024/x.docx");
#else
    // Outside Windows a backslash is an ordinary file name character and stays as it is.
    EXPECT_EQ(path_in_folder("/home/稿件\\2024", "x.docx"), "/home/稿件\\2024/x.docx");
#endif
}
