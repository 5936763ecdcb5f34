// How the program presents itself: its desktop entry's name, its window
// icon, and Qt's own texts in Chinese in real message boxes and in the
// file-open dialog.
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <functional>

#include "fake_credential_store.h"
#include "gui/common/message_box.h"
#include "gui/common/prepared_image.h"
#include "gui/desktop/desktop_identity.h"
#include "gui/select_file/file_dialog.h"
#include "gui/tougao/window/tougao_window.h"
#include "support/temp_data_home.h"

namespace {

// Real dialogs for one test: each modal dialog that opens is handed to
// `read` and then closed by `close`, from a timer, so nothing blocks.
class RealDialogs {
public:
    // Leaves test mode so that real dialogs open. The timer keeps firing inside a modal dialog's
    // own event loop, which is how code gets to run while the call that opened the dialog has not
    // returned.
    RealDialogs()
    {
        MessageBox::set_test_mode(false);
        FileDialog::set_test_mode(false);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            // Until a modal window is visible the handler stays pending, and the next tick, 10 ms
            // later, looks again.
            if (modal == nullptr || !modal->isVisible() || !handle_) return;
            // Emptied before the call, so a tick that fires while the handler runs finds nothing
            // to do, and a handler serves one dialog. It also lets the handler be replaced for the
            // next dialog.
            const auto handle = std::exchange(handle_, {});
            handle(modal);
        });
        timer_.start(10);
    }
    ~RealDialogs()
    {
        // Sets test mode on whatever it was before, so later tests in the same process do not open
        // real dialogs.
        MessageBox::set_test_mode(true);
        FileDialog::set_test_mode(true);
    }
    // The next dialog that opens goes to `handle`, which must close it.
    void on_next(std::function<void(QWidget*)> handle) { handle_ = std::move(handle); }

private:
    QTimer timer_;
    std::function<void(QWidget*)> handle_;
};

// A button's text as it reads on screen: the mnemonic's "&" (and the
// bracketed letter Chinese texts add for it, as in "是(&Y)") left out.
QString as_read(QString text)
{
    // "是(&Y)" becomes "是" and "&Yes" becomes "Yes".
    static const QRegularExpression mnemonic(QStringLiteral(R"(\(&\w\)|&)"));
    return text.remove(mnemonic);
}

QStringList button_texts(QMessageBox* box)
{
    QStringList texts;
    for (QAbstractButton* button : box->buttons()) texts << as_read(button->text());
    // Button order depends on the desktop's layout style; sorting makes the expected lists
    // independent of it. "否" (U+5426) sorts before "是" (U+662F).
    texts.sort();
    return texts;
}

}  // namespace

TEST(DesktopIdentity, TheEntrysNameAndTheIconInEverySizeItShips)
{
    present_to_desktop(*qApp);

    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("com.scrivora.Client"));
    const QList<QSize> shipped{{16, 16}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}};
    EXPECT_EQ(QApplication::windowIcon().availableSizes(), shipped);
    for (const QSize& size : shipped) {
        // An icon's pixmap can come out smaller than asked for but is not scaled up, so an exact
        // match shows that the size is really served.
        EXPECT_EQ(QApplication::windowIcon().pixmap(size).size(), size);
    }
    // Declared before the window, so it is destroyed after it and the window has its data
    // directory for its whole life.
    TempDataHome data_home;
    TougaoWindow window(nullptr, std::make_shared<FakeCredentialStore>());
    EXPECT_EQ(window.windowIcon().availableSizes(), shipped);
}

TEST(DesktopIdentity, TheIconDecodedWhenTheProgramWasBuiltIsTheShippedPngs)
{
    const QIcon icon = program_icon();
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        // arg() fills both places of %1, so 16 gives "16x16".
        const QString png = QStringLiteral(":/icons/hicolor/%1x%1/com.scrivora.Client.png").arg(size);
        ASSERT_FALSE(prepared_image(png, QSize(size, size)).isNull()) << "the build prepared no icon";
        QIcon decoded;
        // The reference is decoded from the PNG here, at run time. The two are compared as QImage,
        // whose equality looks at the pixels.
        decoded.addFile(png, QSize(size, size));
        EXPECT_EQ(icon.pixmap(QSize(size, size)).toImage(), decoded.pixmap(QSize(size, size)).toImage());
    }
}

TEST(QtChineseTexts, MessageBoxButtonsOfEachKindAndTheFileDialog)
{
    // Comes before any dialog is created, because standard buttons get their texts when the dialog
    // is built.
    ASSERT_TRUE(install_qt_chinese_translation());
    RealDialogs dialogs;
    // Queues a handler that notes a box's button texts and then presses the button reading
    // `close_with`. That text is captured by value because the handler runs after read_box has
    // returned; `texts` refers to the caller's list, which is still alive then.
    const auto read_box = [&](QStringList& texts, const QString& close_with) {
        dialogs.on_next([&texts, close_with](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            texts = button_texts(box);
            for (QAbstractButton* button : box->buttons()) {
                if (as_read(button->text()) == close_with) button->click();
            }
        });
    };

    QStringList warning;
    // Queued before the box opens: the call below returns after the handler has closed the box,
    // and `warning` is read straight after that.
    read_box(warning, QStringLiteral("确定"));
    MessageBox::warning(nullptr, QStringLiteral("提示"), QStringLiteral("请输入QQ或163邮箱！"));
    EXPECT_EQ(warning, QStringList{QStringLiteral("确定")});

    QStringList error;
    read_box(error, QStringLiteral("确定"));
    MessageBox::error(nullptr, QStringLiteral("失败"), QStringLiteral("清除失败，请联系客服！"));
    EXPECT_EQ(error, QStringList{QStringLiteral("确定")});

    QStringList question;
    // Pressing "是" is also what makes question() return true.
    read_box(question, QStringLiteral("是"));
    EXPECT_TRUE(
        MessageBox::question(nullptr, QStringLiteral("提示"), QStringLiteral("检测到有作品正在投稿，确认要退出吗？")));
    EXPECT_EQ(question, (QStringList{QStringLiteral("否"), QStringLiteral("是")}));

    QString file_name_label;
    QString cancel_button;
    dialogs.on_next([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        file_name_label = as_read(dialog->labelText(QFileDialog::FileName));
        // If no button box is found, cancel_button stays empty and the comparison at the end
        // fails.
        if (auto* buttons = dialog->findChild<QDialogButtonBox*>()) {
            cancel_button = as_read(buttons->button(QDialogButtonBox::Cancel)->text());
        }
        // Rejecting the dialog stands for the user cancelling, hence the std::nullopt expected
        // below.
        dialog->reject();
    });
    EXPECT_EQ(FileDialog::get_open_file_name(nullptr, QStringLiteral("Word文档 (*.docx)")), std::nullopt);
    EXPECT_EQ(file_name_label, QStringLiteral("文件名称："));
    EXPECT_EQ(cancel_button, QStringLiteral("取消"));
}
