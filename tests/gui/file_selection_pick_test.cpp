// Picking the work file: the copy beside it under the mail subject, the
// labels, the registry entry, and every way the copy falls back to the
// picked file itself.
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "file_selection_fixture.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps Windows from translating line ends, so the copy is compared byte for byte. A
// file that cannot be opened gives an empty string and no error, which fails against the non-empty
// contents expected here.
std::string read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

using FileSelectionPick = FileSelectionTest;

TEST_F(FileSelectionPick, CopiesThePickedFileBesideItselfUnderTheMailSubject)
{
    const std::string work = files_.make("长河.docx", "PK work bytes");
    open();
    click(dialog_->start_tougao_button());  // leaves the no-file hint, which a pick clears
    ASSERT_EQ(hint(), QStringLiteral("请选择作品文件..."));

    pick(work);

    const std::string copy = target_in(files_.dir());
    EXPECT_EQ(read_bytes(copy), "PK work bytes");
    EXPECT_EQ(dialog_->xz_file_path()->text(), QString::fromStdString(work));
    EXPECT_EQ(dialog_->tg_file_path()->text(), QString::fromStdString(copy));
    EXPECT_EQ(hint(), QString());
    // The dialog keeps two paths: file_path() stays the file the user picked, while
    // email_file_path() is the one that gets mailed. The registry records the second.
    EXPECT_EQ(dialog_->file_path(), work);
    EXPECT_EQ(dialog_->email_file_path(), copy);
    EXPECT_EQ(registry(), Json({{"57", copy}}));
    EXPECT_EQ(activity_messages(), QStringList{QString::fromStdString("文件已复制到: " + copy)});
    EXPECT_TRUE(log_.has("DEBUG", "文件: " + work));
    EXPECT_TRUE(log_.has("DEBUG", "目标文件路径: " + copy));
    EXPECT_TRUE(log_.messages("ERROR").empty());

    const auto requests = FileDialog::take_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].filter, QStringLiteral("Word文档 (*.docx)"));
}

TEST_F(FileSelectionPick, AFileAlreadyNamedAfterTheSubjectIsNotCopied)
{
    const std::string work = files_.make(std::string(kTitle) + ".docx", "PK already named");
    open();
    pick(work);

    EXPECT_EQ(dialog_->email_file_path(), work);
    EXPECT_EQ(dialog_->tg_file_path()->text(), QString::fromStdString(work));
    EXPECT_EQ(registry(), Json({{"57", work}}));
    EXPECT_EQ(files_under_work_folder(), std::vector<std::string>{std::string(kTitle) + ".docx"});
    // The missing copy message shows that the copy step was skipped, and not carried out with the
    // file as its own target. The single name in the folder could not tell the two apart.
    EXPECT_TRUE(activity_messages().isEmpty());
    EXPECT_TRUE(log_.messages("ERROR").empty());
}

TEST_F(FileSelectionPick, ASecondPickOverwritesTheFirstCopy)
{
    const std::string first = files_.make("初稿.docx", "first draft");
    // The texts differ in length and are compared whole, so leftovers of the first copy or a copy
    // added to its end would show.
    const std::string second = files_.make("定稿.docx", "final draft, longer");
    const std::string copy = target_in(files_.dir());
    open();

    pick(first);
    ASSERT_EQ(read_bytes(copy), "first draft");
    pick(second);

    EXPECT_EQ(read_bytes(copy), "final draft, longer");
    EXPECT_EQ(dialog_->xz_file_path()->text(), QString::fromStdString(second));
    EXPECT_EQ(dialog_->email_file_path(), copy);
    EXPECT_EQ(registry(), Json({{"57", copy}}));
    const QString copied = QString::fromStdString("文件已复制到: " + copy);
    // Both messages are the same because the target's name comes from the mail subject and not
    // from the picked file. The outer parentheses keep the macro from splitting the braced list at
    // its comma.
    EXPECT_EQ(activity_messages(), (QStringList{copied, copied}));
}

TEST_F(FileSelectionPick, CancellingChangesNothing)
{
    const std::string work = files_.make("长河.docx", "PK");
    open();
    // The defaulted comparison covers each member, so one check of two snapshots shows that
    // nothing in them moved. The values are filled in by position and the first three share a
    // type, so the lambda below has to keep the order of the members.
    struct State {
        QString xz, tg, hint;
        std::optional<std::string> attachment;
        Json registry;
        std::vector<std::string> files;
        bool operator==(const State&) const = default;
    };
    const auto state = [&] {
        return State{dialog_->xz_file_path()->text(),
                     dialog_->tg_file_path()->text(),
                     hint(),
                     dialog_->email_file_path(),
                     registry(),
                     files_under_work_folder()};
    };

    // Before any pick, with the no-file hint showing.
    click(dialog_->test_tougao_button());
    const State fresh = state();
    // An empty answer stands for a cancelled file dialog.
    pick(std::nullopt);
    EXPECT_EQ(state(), fresh);
    EXPECT_EQ(fresh.xz, QStringLiteral("只支持 docx 格式的 word文档"));
    EXPECT_EQ(fresh.hint, QStringLiteral("请选择作品文件..."));
    EXPECT_EQ(fresh.registry, Json());

    // After a pick.
    pick(work);
    const State picked = state();
    pick(std::nullopt);
    EXPECT_EQ(state(), picked);
    EXPECT_EQ(picked.attachment, target_in(files_.dir()));
    // The two cancels and the pick between them make three requests. This shows that the file
    // dialog really was asked each time, as a button that did nothing would pass the cancel checks
    // as well.
    EXPECT_EQ(FileDialog::take_requests().size(), 3u);
}

TEST_F(FileSelectionPick, TheCopyKeepsTheWorkFilesTimes)
{
    const std::string work = files_.make("长河.docx", "PK timed");
    // The two times lie in different years, so mixing them up would show. Their fractions, 250 and
    // 500 milliseconds, would show a copy that keeps whole seconds only.
    const QDateTime modified = QDateTime::fromString(QStringLiteral("2021-03-04T05:06:07.250Z"), Qt::ISODateWithMs);
    const QDateTime accessed = QDateTime::fromString(QStringLiteral("2022-08-09T10:11:12.500Z"), Qt::ISODateWithMs);
    {
        // The block closes the file before the pick. The copy is later compared with the times set
        // here and not with the source's own, since on some file systems reading the source
        // changes its access time.
        QFile source(QString::fromStdString(work));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        ASSERT_TRUE(source.setFileTime(modified, QFileDevice::FileModificationTime));
        ASSERT_TRUE(source.setFileTime(accessed, QFileDevice::FileAccessTime));
    }
    // Even a copy that already stands there, with times of its own, takes them.
    files_.make(std::string(kTitle) + ".docx", "stale copy");
    open();
    pick(work);

    const QFileInfo copy(QString::fromStdString(target_in(files_.dir())));
    EXPECT_EQ(copy.fileTime(QFileDevice::FileModificationTime).toUTC(), modified);
    EXPECT_EQ(copy.fileTime(QFileDevice::FileAccessTime).toUTC(), accessed);
}

// The mail subject names the copy, but never a place outside the picked
// file's folder: such a subject mails and records the picked file itself.
TEST_F(FileSelectionPick, ASubjectThatCannotNameAFileInTheFolderMailsThePickedFile)
{
    // With the work file two folders deep, "../../x" would land in the root of the work folder and
    // "../x" in "a". Both places are still inside the test's own folder, where the checks can see
    // a stray copy.
    fs::create_directories(fs::path(files_.dir()) / "a" / "b");
    const std::string work = files_.make("a/b/长河.docx", "PK");

    // Both kinds of slash are refused on every platform, and so are control characters such as the
    // tab. In "x\x01y" the hex escape ends before the y, which is no hex digit.
    for (const char* title : {"../../x", "../x", "..", "sub/x", "sub\\x", "x\ty", "x\x01y"}) {
        SCOPED_TRACE(title);
        // Exactly one error is expected for each title, so the lines of the previous round have to
        // go first.
        log_.clear();
        open(plan(title));
        pick(work);

        EXPECT_EQ(files_under_work_folder(), std::vector<std::string>{"a/b/长河.docx"});
        EXPECT_EQ(dialog_->email_file_path(), work);
        EXPECT_EQ(dialog_->tg_file_path()->text(), QString::fromStdString(work));
        EXPECT_EQ(hint(), QString());
        EXPECT_EQ(registry(), Json({{"57", work}}));
        EXPECT_TRUE(activity_messages().isEmpty());
        const auto errors = log_.messages("ERROR");
        ASSERT_EQ(errors.size(), 1u);
        // Searching backwards from position 0 can match only at the very start, so this is a test
        // for a prefix. The rest of the message is left open and printed on failure.
        EXPECT_EQ(errors[0].rfind("复制文件时发生错误: mail subject ", 0), 0u) << errors[0];
        click(dialog_->start_tougao_button());
        ASSERT_TRUE(dialog_gone());
    }
    EXPECT_FALSE(fs::exists(fs::path(files_.dir()) / "x.docx"));
}

TEST_F(FileSelectionPick, FailuresOfTheCopyFallBackToThePickedFile)
{
    struct Case {
        std::string name;
        // This runs inside the loop just before the dialog opens, so each case arranges the folder
        // for itself and finds what the earlier cases left there.
        std::function<std::string()> prepare;  // gives the path to pick
        Json plan;
        QStringList activity;  // what the user's log shows, newest first
    };
    // This file is never created. The dialog still keeps and records its path, and this is the
    // only case of the four that also writes a line to the user's log.
    const std::string missing = files_.path("不在了.docx");
    // Where a link at the target name points: a folder beside the work folder.
    WorkFiles elsewhere;
    // Nothing exists at this path either, so the link made to it below dangles. A copy that
    // followed the link would create the file, and the check after the loop would find it.
    const fs::path outside_ = fs::path(elsewhere.dir()) / "别处.docx";
    const std::vector<Case> cases{
        {"work file gone",
         [&] { return missing; },
         plan(),
         {QString::fromStdString("作品源文件路径不存在: " + missing)}},
        {"target is a folder",
         [&] {
             // A folder at the target's name cannot be overwritten by a file, which makes the copy
             // fail.
             fs::create_directories(target_in(files_.dir()));
             return files_.make("长河.docx", "PK");
         },
         plan(),
         {}},
        {"plan without a mail subject",
         [&] { return files_.make("长河.docx", "PK"); },
         Json{{"id", 57}, {"works_name", "长河"}},
         {}},
        {"a link stands at the target name",
         [&] {
             // The folder from the earlier case still stands at this name, and a link cannot be
             // created over it, so it is removed first.
             fs::remove_all(target_in(files_.dir()));
             fs::create_symlink(outside_, target_in(files_.dir()));
             return files_.make("长河.docx", "PK");
         },
         plan(),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The user's log belongs to the main window and outlives each dialog, so it is cleared
        // here along with the diagnostic log.
        window_->clear_log();
        log_.clear();
        const std::string work = c.prepare();
        open(c.plan);
        pick(work);

        EXPECT_EQ(dialog_->email_file_path(), work);
        EXPECT_EQ(dialog_->tg_file_path()->text(), QString::fromStdString(work));
        EXPECT_EQ(registry(), Json({{"57", work}}));
        EXPECT_EQ(activity_messages(), c.activity);
        const auto errors = log_.messages("ERROR");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].rfind("复制文件时发生错误: ", 0), 0u) << errors[0];
        click(dialog_->start_tougao_button());
        ASSERT_TRUE(dialog_gone());
    }
    EXPECT_FALSE(fs::exists(outside_)) << "the copy followed the link out of the folder";
}

#ifndef _WIN32
// Outside Windows a backslash is part of a folder's name, not a separator:
// the copy goes into the picked file's own folder.
TEST_F(FileSelectionPick, AFolderWithABackslashInItsNameKeepsTheCopy)
{
    // The escaped pair is one backslash, so the folder is a single one directly inside the work
    // folder. Code that took the backslash for a separator would look for a folder named by the
    // part before it, which does not exist.
    const std::string folder = files_.dir() + "/稿件\\2024";
    fs::create_directories(folder);
    const std::string work = files_.make("稿件\\2024/长河.docx", "PK");
    open();
    pick(work);

    EXPECT_EQ(dialog_->email_file_path(), target_in(folder));
    EXPECT_EQ(read_bytes(target_in(folder)), "PK");
    EXPECT_TRUE(log_.messages("ERROR").empty());
}
#endif
