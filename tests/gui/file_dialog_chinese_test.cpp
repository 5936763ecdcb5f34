// Qt's own file dialog reads Chinese in every column and label, whatever the
// system's language: the type, size and date columns are the program's
// own Chinese texts, the rest Qt's translation.
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTreeView>

#include <filesystem>
#include <fstream>

#include "gui/desktop/desktop_identity.h"
#include "gui/select_file/chinese_file_details.h"

namespace {

// A run of three or more Latin letters: a word of English.
bool has_english_word(const QString& text)
{
    // Shorter Latin runs pass, so a label such as "kB" is no failure, while "Size" or "Name" is.
    // The pattern is static because the test calls this for each heading, label and button.
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{3,}"));
    return word.match(text).hasMatch();
}

// Compares the text in column 0 of the rows directly under `parent` and does not descend into
// folders. An invalid index means the name is not listed yet, which the caller's waiting loop
// relies on.
QModelIndex row_named(const QAbstractItemModel& model, const QModelIndex& parent, const QString& name)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        if (index.data().toString() == name) return index;
    }
    return {};
}

}  // namespace

TEST(ChineseFileDialog, TypeSizeAndDateColumnsAndEveryLabelReadChineseWhateverTheSystemLocale)
{
    // The translation goes in before the dialog is built, so the dialog's widgets get their
    // Chinese texts from the start.
    ASSERT_TRUE(install_qt_chinese_translation());

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    std::filesystem::create_directory(folder.filePath(QStringLiteral("旧稿")).toStdString());
    // 1536 bytes are 1.5 times 1024, which gives the "1.5 kB" expected below and shows that the
    // size keeps its decimal.
    std::ofstream(folder.filePath(QStringLiteral("春天的故事.docx")).toStdString()) << std::string(1536, 'x');
    QFile file(folder.filePath(QStringLiteral("春天的故事.docx")));
    // ReadWrite keeps the 1536 bytes, where WriteOnly alone would truncate the file to nothing.
    // The time can only be set on an open file, and it is set after the content because a later
    // write would move it again.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QDateTime modified(QDate(2026, 1, 4), QTime(9, 5));
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    file.close();

    QFileDialog dialog(nullptr, QString(), folder.path(), QStringLiteral("Word文档 (*.docx)"));
    // Only Qt's own widget dialog has child widgets to search, so the tree view, labels and
    // buttons below depend on this option.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setViewMode(QFileDialog::Detail);
    show_file_details_in_chinese(dialog);
    dialog.show();

    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(list, nullptr);
    const QAbstractItemModel& model = *list->model();
    // Confirms that the view really shows the rows through the program's own model, so the cell
    // checks below test its texts and not Qt's.
    ASSERT_NE(qobject_cast<const ChineseFileDetails*>(&model), nullptr);
    QModelIndex work;
    QModelIndex subfolder;
    QElapsedTimer waited;
    waited.start();
    // The file system model reads a folder in the background and delivers rows through the event
    // loop, so the test must keep processing events. Both indexes are looked up anew on each pass,
    // as a plain QModelIndex may go stale when rows arrive. After ten seconds the loop gives up
    // and the assertion below reports it.
    while ((!work.isValid() || !subfolder.isValid()) && waited.elapsed() < 10000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        work = row_named(model, list->rootIndex(), QStringLiteral("春天的故事.docx"));
        subfolder = row_named(model, list->rootIndex(), QStringLiteral("旧稿"));
    }
    ASSERT_TRUE(work.isValid() && subfolder.isValid()) << "the dialog listed nothing";

    EXPECT_EQ(subfolder.siblingAtColumn(2).data().toString(), QStringLiteral("文件夹"));
    // A folder has no size, so its cell must be empty rather than show a zero.
    EXPECT_EQ(subfolder.siblingAtColumn(1).data().toString(), QString());
    EXPECT_EQ(work.siblingAtColumn(2).data().toString(), QStringLiteral("DOCX 文件"));
    EXPECT_EQ(work.siblingAtColumn(1).data().toString(), QStringLiteral("1.5 kB"));
    EXPECT_EQ(work.siblingAtColumn(3).data().toString(),
              QLocale(QLocale::Chinese, QLocale::China).toString(modified, QLocale::ShortFormat));
    // The comparison above takes its text from Qt's Chinese locale, so this one fixes the visible
    // form as well: full year first, month and day without leading zeros.
    EXPECT_TRUE(work.siblingAtColumn(3).data().toString().startsWith(QStringLiteral("2026/1/4")))
        << work.siblingAtColumn(3).data().toString().toStdString();

    // Qt's translation covers the headings, labels and buttons.
    for (int column = 0; column < 4; ++column) {
        const QString heading = model.headerData(column, Qt::Horizontal).toString();
        EXPECT_FALSE(has_english_word(heading)) << heading.toStdString();
    }
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        EXPECT_FALSE(has_english_word(label->text())) << label->text().toStdString();
    }
    // Tool tips are checked along with the texts, because a button that shows only an icon has its
    // words there.
    for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
        EXPECT_FALSE(has_english_word(button->text())) << button->text().toStdString();
        EXPECT_FALSE(has_english_word(button->toolTip())) << button->toolTip().toStdString();
    }
    dialog.reject();
}
