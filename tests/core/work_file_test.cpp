// The work file as send_email reads it: once, from one open file that is a
// regular file and not a link, and no more of it than the limit allows.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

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

namespace {

timespec as_timespec(std::int64_t ns) { return {static_cast<time_t>(ns / 1000000000LL), ns % 1000000000LL}; }

// Sets the file's modification time, which also moves its status-change time to now.
void set_modified(const std::string& path, std::int64_t ns)
{
    const timespec times[2] = {as_timespec(ns), as_timespec(ns)};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::int64_t modified_ns(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
}

// Waits (a few milliseconds) until the clock the file system stamps with has
// moved past the file's last status change, so the next change shows in it.
void wait_for_the_next_time_step(const std::string& path)
{
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    const std::int64_t changed = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000LL + info.st_ctim.tv_nsec;
    for (int spin = 0; spin < 1000000; ++spin) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (static_cast<std::int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec > changed) return;
        ::usleep(100);
    }
    FAIL() << "the clock did not move";
}

}  // namespace

// The same version of the work file is not read again for the next mail;
// each kind of change is a new version, read whole. (No settling time here:
// the files were written just now.)
TEST_F(WorkFileTest, AnUnchangedWorkFileIsNotReadAgainAndAnyChangeIsRead)
{
    using namespace std::chrono_literals;
    const std::string first = pseudo_random_bytes(5000, 1);
    const std::string other = pseudo_random_bytes(5000, 2);  // the same size
    struct Case {
        std::string what;
        std::function<void(const std::string& path)> change;  // none: left alone
        std::string bytes;                                    // what the file then holds
    };
    const Case cases[] = {
        {"unchanged", {}, first},
        {"rewritten in place, the same size and modification time",
         [&](const std::string& path) {
             const std::int64_t modified = modified_ns(path);
             wait_for_the_next_time_step(path);
             files_.make("作品.docx", other);
             set_modified(path, modified);  // only the status-change time tells
         },
         other},
        {"a nanosecond later", [&](const std::string& path) { set_modified(path, modified_ns(path) + 1); }, first},
        {"replaced by another file of the same size and times",
         [&](const std::string& path) {
             const std::string beside = files_.make("新.docx", other);
             fs::rename(beside, path);
         },
         other},
        {"grown", [&](const std::string&) { files_.make("作品.docx", first + "x"); }, first + "x"},
        {"emptied", [&](const std::string&) { files_.make("作品.docx", ""); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = files_.make("作品.docx", first);
        KeptWorkFile kept;
        const KeptWorkFileRead read = read_work_file(path, kept, 0ns);
        ASSERT_EQ(read.read.kind, WorkFileReadKind::Read);
        EXPECT_FALSE(read.reused);
        EXPECT_EQ(kept.bytes, first);
        if (c.change) c.change(path);
        const KeptWorkFileRead again = read_work_file(path, kept, 0ns);
        ASSERT_EQ(again.read.kind, WorkFileReadKind::Read);
        EXPECT_EQ(again.reused, !c.change);
        EXPECT_EQ(kept.bytes, c.bytes);
    }
}

// A version read within the settling time of its last change is read again
// next time: a write in the same step of the file system's clock would not
// show in the version. A file that is gone, or cannot be mailed, keeps
// nothing, so the file made anew is read whole.
TEST_F(WorkFileTest, AFreshOrFailedReadKeepsNoVersion)
{
    const std::string path = files_.make("作品.docx", "v1");
    KeptWorkFile kept;
    ASSERT_EQ(read_work_file(path, kept).read.kind, WorkFileReadKind::Read);
    EXPECT_FALSE(kept.version.has_value());
    EXPECT_FALSE(read_work_file(path, kept).reused);

    ASSERT_EQ(read_work_file(path, kept, std::chrono::nanoseconds(0)).read.kind, WorkFileReadKind::Read);
    ASSERT_TRUE(kept.version.has_value());
    fs::remove(path);
    EXPECT_EQ(read_work_file(path, kept, std::chrono::nanoseconds(0)).read.kind, WorkFileReadKind::Missing);
    EXPECT_FALSE(kept.version.has_value());
    EXPECT_TRUE(kept.bytes.empty());
    files_.make_of_size("作品.docx", kMaxWorkFileBytes + 1);
    EXPECT_EQ(read_work_file(path, kept, std::chrono::nanoseconds(0)).read.kind, WorkFileReadKind::TooLarge);
    EXPECT_FALSE(kept.version.has_value());
}

// Through send_email: the mails of a run carry each version of the work file
// as it stood at that mail, whether it changed between them or not, even
// when a rewrite keeps its size and modification time.
TEST_F(WorkFileTest, EachMailCarriesTheVersionOfItsTime)
{
    const std::string path = files_.make("作品.docx", pseudo_random_bytes(3000, 1));
    std::vector<std::string> versions{pseudo_random_bytes(3000, 1), pseudo_random_bytes(3000, 1)};
    const size_t before = server_->messages().size();
    ASSERT_EQ(send_email(valid_mail(path)), (Outcome{true, "成功"}));
    ASSERT_EQ(send_email(valid_mail(path)), (Outcome{true, "成功"}));
    const std::int64_t modified = modified_ns(path);
    versions.push_back(pseudo_random_bytes(3000, 2));
    files_.make("作品.docx", versions.back());
    set_modified(path, modified);
    ASSERT_EQ(send_email(valid_mail(path)), (Outcome{true, "成功"}));
    const auto received = server_->messages();
    ASSERT_EQ(received.size(), before + versions.size());
    for (size_t i = 0; i < versions.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(received[before + i].parts.size(), 2u);
        EXPECT_EQ(received[before + i].parts[1].sha256, sha256_hex(versions[i]));
    }
}
