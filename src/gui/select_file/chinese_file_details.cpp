/*
 * Rewrites the display text of three columns in the file dialog's list and passes every other
 * column and role through unchanged. The values come from the QFileSystemModel underneath, and a
 * shared Chinese locale formats size and date.
 */
#include "gui/select_file/chinese_file_details.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QLocale>

namespace {

// The columns of Qt's file list.
constexpr int kSizeColumn = 1;
constexpr int kTypeColumn = 2;
constexpr int kDateColumn = 3;

const QLocale& chinese()
{
    static const QLocale locale(QLocale::Chinese, QLocale::China);
    return locale;
}

QString type_text(const QFileInfo& info)
{
    if (info.isDir()) return QStringLiteral("文件夹");
    // Only a link whose target is missing stops here; a working one is named by its suffix or as a
    // folder.
    if (info.isSymLink() && !info.exists()) return QStringLiteral("快捷方式");
    const QString suffix = info.suffix();
    if (suffix.isEmpty()) return QStringLiteral("文件");
    // Only the part after the last dot counts: "a.tar.gz" gives "GZ 文件".
    return suffix.toUpper() + QStringLiteral(" 文件");
}

}  // namespace

QVariant ChineseFileDetails::data(const QModelIndex& index, int role) const
{
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (files == nullptr || role != Qt::DisplayRole ||
        (index.column() != kSizeColumn && index.column() != kTypeColumn && index.column() != kDateColumn)) {
        return QIdentityProxyModel::data(index, role);
    }
    // The file model accepts only its own indexes, so the proxy's index is mapped first.
    const QModelIndex source = mapToSource(index);
    const QFileInfo info = files->fileInfo(source);
    switch (index.column()) {
    case kSizeColumn:
        // Qt leaves a folder's size empty; so does this.
        if (info.isDir()) return QString();
        // Units step by 1024 with one decimal, so 1536 bytes shows as 1.5 kilobytes.
        return chinese().formattedDataSize(info.size(), 1, QLocale::DataSizeTraditionalFormat);
    case kTypeColumn: return type_text(info);
    case kDateColumn: return chinese().toString(files->lastModified(source), QLocale::ShortFormat);
    default: return QIdentityProxyModel::data(index, role);
    }
}

// The dialog is the model's parent and deletes it.
void show_file_details_in_chinese(QFileDialog& dialog) { dialog.setProxyModel(new ChineseFileDetails(&dialog)); }
