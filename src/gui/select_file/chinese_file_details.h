// Qt's own file dialog in Chinese throughout. Its translation covers the
// labels and buttons, but three columns of its list are not translated
// text: the type (Qt's "Folder", "docx File"), the size and the date, which
// Qt writes in the system's language whatever translation is loaded. This
// model stands between the dialog's file list and its views and writes
// those three in Chinese, as QLocale(QLocale::Chinese, QLocale::China)
// writes them.
#pragma once

#include <QIdentityProxyModel>

class QFileDialog;

class ChineseFileDetails : public QIdentityProxyModel {
    Q_OBJECT
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

// Puts a ChineseFileDetails between `dialog`'s file list and its views. A
// native dialog of the platform shows its own texts and takes no model.
void show_file_details_in_chinese(QFileDialog& dialog);
