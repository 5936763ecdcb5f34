// The work file as send_email reads it: once, from one open file that is a
// regular file and not a link, and no more of it than the limit allows.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "mail_test_helpers.h"
#include "support/smtp_test_server.h"
#include "support/work_files.h"
#include "utils/sendEmail/send_email.h"
#include "utils/sendEmail/work_file.h"

namespace fs = std::filesystem;

namespace {

class WorkFileTest : public MailTest {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<SmtpTestServer>(); }
    static void TearDownTestSuite() { server_.reset(); }

    static inline std::unique_ptr<SmtpTestServer> server_;
    ScopedSmtpRoute route_{server_->route()};
    WorkFiles files_;
};

}  // namespace

TEST_F(WorkFileTest, OnlyARegularFileUpToTheLimitIsRead)
{
    const std::string secret = files_.make("id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----");
    const std::string link = files_.path("投稿：《长夜》.docx");
    fs::create_symlink(secret, link);
    const std::string folder = files_.path("作品文件夹.docx");
    fs::create_directory(folder);
    const std::string fifo = files_.path("管道.docx");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string exact = files_.make_of_size("1M.docx", kMaxWorkFileBytes);
    const std::string over = files_.make_of_size("1M+1.docx", kMaxWorkFileBytes + 1);
    const std::string in_a_file = files_.path("1M.docx/作品.docx");

    struct Case {
        std::string what;
        std::string path;
        WorkFileReadKind kind;
        std::string error;
    };
    const Case cases[] = {
        {"exactly 1 MiB", exact, WorkFileReadKind::Read, ""},
        {"a byte more", over, WorkFileReadKind::TooLarge, ""},
        {"nothing there", files_.path("不存在.docx"), WorkFileReadKind::Missing, ""},
        {"below a file, not a folder", in_a_file, WorkFileReadKind::Missing, ""},
        {"a link to another file", link, WorkFileReadKind::Failed,
         "作品文件 " + link + " 是一个符号链接，不会读取它指向的文件"},
        {"a folder", folder, WorkFileReadKind::Failed, "作品文件 " + folder + " 不是普通文件"},
        {"a FIFO, which would block the read", fifo, WorkFileReadKind::Failed, "作品文件 " + fifo + " 不是普通文件"},
        {"a device without end", "/dev/zero", WorkFileReadKind::Failed, "作品文件 /dev/zero 不是普通文件"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WorkFileRead read = read_work_file(c.path);
        EXPECT_EQ(read.kind, c.kind);
        EXPECT_EQ(read.error, c.error);
        EXPECT_EQ(read.bytes.size(), c.kind == WorkFileReadKind::Read ? kMaxWorkFileBytes : 0u);
    }
}

TEST_F(WorkFileTest, AWorkFileThatCannotBeReadSafelyIsNeverMailed)
{
    const std::string secret = files_.make("id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----");
    const std::string link = files_.path("投稿：《长夜》.docx");
    fs::create_symlink(secret, link);
    const std::string fifo = files_.path("管道.docx");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        std::string what;
        std::string path;
        std::string e;
    };
    const Case cases[] = {
        {"a link", link, "作品文件 " + link + " 是一个符号链接，不会读取它指向的文件"},
        {"a FIFO", fifo, "作品文件 " + fifo + " 不是普通文件"},
        {"a device", "/dev/zero", "作品文件 /dev/zero 不是普通文件"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int connections = server_->connections();
        new_log_lines();

        EXPECT_EQ(send_email(valid_mail(c.path)), (Outcome{false, "未知错误，" + c.e}));

        EXPECT_EQ(new_log_lines(),
                  (std::vector<LogLine>{
                      kComposeLine, kHtmlLine, attachment_line(c.path), {"ERROR", "发送邮件失败，未知错误：" + c.e}}));
        EXPECT_EQ(server_->connections(), connections) << "a connection was made";
    }
    EXPECT_TRUE(server_->messages().empty());
}

TEST_F(WorkFileTest, ABufferHandedInCarriesNothingOver)
{
    const std::string bytes = pseudo_random_bytes(1000, 3);
    const std::string path = files_.make("短篇.docx", bytes);
    const WorkFileRead read = read_work_file(path, std::string(kMaxWorkFileBytes + 5, 'x'));
    EXPECT_EQ(read.kind, WorkFileReadKind::Read);
    EXPECT_EQ(read.bytes, bytes);
}

TEST_F(WorkFileTest, MailAfterMailEachCarriesItsOwnWorkFile)
{
    // One thread sends them all, so each mail is made in the memory of the
    // one before: a larger one, a smaller one, none, a larger one again.
    struct Mail {
        std::string file_name;  // empty: no work file
        std::string bytes;
    };
    const Mail sent[] = {
        {"一.docx", pseudo_random_bytes(kMaxWorkFileBytes, 1)},
        {"二.docx", pseudo_random_bytes(10, 2)},
        {"", ""},
        {"三.docx", pseudo_random_bytes(kMaxWorkFileBytes - 1, 3)},
    };
    const size_t before = server_->messages().size();
    for (const Mail& mail : sent) {
        const std::string path = mail.file_name.empty() ? "" : files_.make(mail.file_name, mail.bytes);
        EXPECT_EQ(send_email(valid_mail(path)), (Outcome{true, "成功"}));
    }

    const auto received = server_->messages();
    ASSERT_EQ(received.size(), before + std::size(sent));
    for (size_t i = 0; i < std::size(sent); ++i) {
        SCOPED_TRACE(i);
        const ReceivedMail& mail = received[before + i];
        EXPECT_TRUE(mail.defects.empty());
        EXPECT_EQ(mail.parts.at(0).text, valid_mail().html_content);
        if (sent[i].file_name.empty()) {
            EXPECT_EQ(mail.parts.size(), 1u);
            continue;
        }
        ASSERT_EQ(mail.parts.size(), 2u);
        EXPECT_EQ(mail.parts[1].filename, sent[i].file_name);
        EXPECT_EQ(mail.parts[1].size, sent[i].bytes.size());
        EXPECT_EQ(mail.parts[1].sha256, sha256_hex(sent[i].bytes));
    }
}
