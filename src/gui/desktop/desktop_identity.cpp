#include "gui/desktop/desktop_identity.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QTranslator>

#include "extension/logger.h"
#include "gui/common/prepared_image.h"

void present_to_desktop(QApplication& app)
{
    // Lets the desktop match the window to its entry (Wayland's app id, the
    // task bar's grouping) and so show the entry's name and icon.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopFileName));
    app.setWindowIcon(program_icon());
    if (!install_qt_chinese_translation()) logger.error("Qt 中文翻译加载失败");
}

QIcon program_icon()
{
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        const QString file = QStringLiteral(":/icons/hicolor/%1x%1/com.scrivora.Client.png").arg(size);
        // Decoded when the program was built; the PNG only if that is missing.
        const QImage prepared = prepared_image(file, QSize(size, size));
        if (prepared.isNull()) {
            icon.addFile(file, QSize(size, size));
        } else {
            icon.addPixmap(QPixmap::fromImage(prepared));
        }
    }
    return icon;
}

bool install_qt_chinese_translation()
{
    // Lives as long as the application; installed once.
    static QTranslator* translator = nullptr;
    if (translator != nullptr) return true;
    auto* loaded = new QTranslator(QCoreApplication::instance());
    if (!loaded->load(QStringLiteral(":/translations/qtbase_zh_CN.qm"))) {
        delete loaded;
        return false;
    }
    QCoreApplication::installTranslator(loaded);
    translator = loaded;
    return true;
}
