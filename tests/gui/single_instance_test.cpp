// The start-up's claim on the data directory, with its boxes answered by the
// test: a lock file whose holder cannot be confirmed alive is taken over
// after one question, a live copy still ends the start, and a lock that
// cannot be made is said in a box while the program opens with its runs
// refused until the directory can keep the records again.
#include <gtest/gtest.h>
#include <QLockFile>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "api/tougao_api/records/mail_records_keepable.h"
#include "gui/common/message_box.h"
#include "gui/desktop/single_instance.h"
#include "support/log_capture.h"
#include "support/temp_data_home.h"
#include "utils/fileUtils/instance_lock.h"

namespace fs = std::filesystem;

namespace {

const std::string kGarbage = "\x89PNG\r\n\x1a\n\0\0";

class SingleInstanceTest : public DataHomeTest {
protected:
    SingleInstanceTest()
    {
        MessageBox::set_test_mode(true);
        MessageBox::take_shown();
    }
    ~SingleInstanceTest() override { MessageBox::take_shown(); }

    fs::path lock_file() const { return data_dir() / kInstanceLockFile; }
    QString question_text() const
    {
        return QString::fromStdString("无法确认AI邮箱客户端是否已在运行（锁文件 " + lock_file().string() +
                                      " 无法读取）。如果确定没有在运行，可以继续打开。是否继续？");
    }

    LogCapture log_;
};

}  // namespace

TEST_F(SingleInstanceTest, AnUnreadableLockFileIsTakenOverAfterOneYes)
{
    write_data_file(kInstanceLockFile, kGarbage);
    MessageBox::push_answer(true);

    const ProgramInstance instance = claim_program_instance();

    EXPECT_FALSE(instance.another_copy_runs);
    ASSERT_TRUE(instance.lock);
    EXPECT_TRUE(instance.lock->isLocked());
    const auto boxes = MessageBox::take_shown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, MessageBox::Kind::Question);
    EXPECT_EQ(boxes[0].title, QStringLiteral("提示"));
    EXPECT_EQ(boxes[0].text, question_text());
    EXPECT_EQ(read_data_file(kInstanceLockFile).value_or("").rfind(std::to_string(::getpid()) + "\n", 0), 0u);
}

TEST_F(SingleInstanceTest, NoToTheQuestionEndsTheStartAndLeavesTheLockFileAlone)
{
    write_data_file(kInstanceLockFile, kGarbage);
    MessageBox::push_answer(false);

    const ProgramInstance instance = claim_program_instance();

    EXPECT_TRUE(instance.another_copy_runs);
    EXPECT_FALSE(instance.lock);
    ASSERT_EQ(MessageBox::take_shown().size(), 1u);
    EXPECT_EQ(read_data_file(kInstanceLockFile), kGarbage);
    EXPECT_EQ(log_.all_text().find("获取数据文件路径"), std::string::npos) << "a data file was looked at";
}

TEST_F(SingleInstanceTest, ALiveCopyStillEndsTheStartWithItsBox)
{
    fs::create_directories(data_dir());
    QLockFile live(QString::fromStdString(lock_file().string()));
    ASSERT_TRUE(live.tryLock(0));

    const ProgramInstance instance = claim_program_instance();

    EXPECT_TRUE(instance.another_copy_runs);
    const auto boxes = MessageBox::take_shown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, MessageBox::Kind::Warning);
    EXPECT_EQ(boxes[0].text, QStringLiteral("AI邮箱客户端已在运行，请勿重复打开"));
}

TEST_F(SingleInstanceTest, ALockThatCannotBeMadeIsSaidAndRunsWaitUntilItCanBe)
{
    // A file where the data directory should be: nothing can be made there,
    // not even by root.
    fs::create_directories(data_dir().parent_path());
    std::ofstream(data_dir()) << "not a folder";

    const ProgramInstance instance = claim_program_instance();

    EXPECT_FALSE(instance.another_copy_runs) << "the window should still open";
    EXPECT_FALSE(instance.lock);
    const auto boxes = MessageBox::take_shown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, MessageBox::Kind::Warning);
    EXPECT_EQ(boxes[0].title, QStringLiteral("提示"));
    EXPECT_TRUE(boxes[0].text.startsWith(QString::fromStdString("无法创建锁文件 " + data_dir().string() + "（")))
        << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.endsWith(
        QStringLiteral("）。AI邮箱客户端仍会打开，但在数据目录可以写入之前不能开始投稿，以免已投递记录无法保存而重"
                       "复投稿。请确认数据目录可以写入、磁盘没有写满。")));

    const Status refused = mail_records_keepable();
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().rfind("无法锁定数据目录 " + data_dir().string() + "（", 0), 0u) << refused.error();

    // The author makes room: the next start takes the lock and may run.
    fs::remove(data_dir());
    const Status keepable = mail_records_keepable();
    EXPECT_TRUE(keepable.ok()) << keepable.error();
    EXPECT_EQ(read_data_file(kInstanceLockFile).value_or("").rfind(std::to_string(::getpid()) + "\n", 0), 0u);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(data_dir())) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{kInstanceLockFile}) << "the check left a file behind";
}
