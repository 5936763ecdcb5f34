// Opening and closing the work-file dialog: its place over the main window,
// its modality, what it looks like, the pre-fill, the callback and its
// order, and waiting for it.
#include <QGuiApplication>
#include <QImage>
#include <QTimer>
#include <QWindow>
#include <functional>

#include "file_selection_fixture.h"
#include "services/tougao_service/plan_file_registry.h"

using FileSelectionOpen = FileSelectionTest;

// The same submit click is made twice, under the dialog and after it has gone. The second click
// shows that the silence of the first came from the disabled window and not from a click that does
// nothing.
TEST_F(FileSelectionOpen, OpensModalCentredOverADisabledMainWindow)
{
    // The dialog's expected position is worked out from the main window's, so the window is first
    // put at a known place. If the platform does not honour the move, the assert stops the test,
    // because the position check further down would mean nothing.
    window_->move(100, 50);
    ASSERT_EQ(window_->pos(), QPoint(100, 50));
    open();

    EXPECT_EQ(dialog_->windowTitle(), QStringLiteral("Scrivora-选择作品文件"));
    EXPECT_EQ(dialog_->size(), QSize(460, 310));
    // Minimum and maximum both equal to the current size mean that the user cannot resize the
    // dialog.
    EXPECT_EQ(dialog_->minimumSize(), QSize(460, 310));
    EXPECT_EQ(dialog_->maximumSize(), QSize(460, 310));
    // 100 + 1080 div 2 − 460 div 2, 50 + 680 div 2 − 310 div 2.
    EXPECT_EQ(dialog_->pos(), QPoint(410, 235));
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_EQ(dialog_->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(QApplication::activeModalWidget(), dialog_.data());
    // A widget has a window handle only once its native window exists, so this assert guards the
    // dereference on the next line. The transient parent is what lets the window system keep the
    // dialog above the main window.
    ASSERT_NE(dialog_->windowHandle(), nullptr);
    EXPECT_EQ(dialog_->windowHandle()->transientParent(), window_->windowHandle());

    // Application modality blocks input without clearing a window's enabled flag, so the disabled
    // state is checked as a fact of its own. Disabling a Qt widget also passes down to its
    // children, which is why the dialog and its button are then checked to be still enabled.
    EXPECT_FALSE(window_->isEnabled());
    EXPECT_TRUE(dialog_->isEnabled());
    EXPECT_TRUE(dialog_->select_file_button()->isEnabled());
    // The main window takes no click: its fetch would warn about the empty form.
    click(window_->submit_button());
    EXPECT_TRUE(MessageBox::take_shown().empty());

    ASSERT_TRUE(dialog_->close());
    ASSERT_TRUE(dialog_gone());
    EXPECT_TRUE(window_->isEnabled());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    click(window_->submit_button());
    const auto boxes = MessageBox::take_shown();
    // The assert on the count has to come before boxes[0] is read. The one warning is about the
    // ID, since the form was never filled in.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("请输入网站右上角的10-15位ID号！"));
}

TEST_F(FileSelectionOpen, ShowsItsInitialTextsInTheirColoursAndFonts)
{
    open();
    EXPECT_EQ(dialog_->heading_label()->text(), QStringLiteral("请选择《长河》的作品文件"));
    EXPECT_EQ(dialog_->xz_file_path()->text(), QStringLiteral("只支持 docx 格式的 word文档"));
    EXPECT_EQ(dialog_->tg_file_path()->text(), QStringLiteral("系统会复制一份作品用于投稿，投稿期间请勿删除！"));
    EXPECT_EQ(hint(), QString());
    EXPECT_EQ(dialog_->select_file_button()->text(), QStringLiteral("点击选择"));
    EXPECT_EQ(dialog_->start_tougao_button()->text(), QStringLiteral("开始投稿"));
    EXPECT_EQ(dialog_->test_tougao_button()->text(), QStringLiteral("测试投稿"));

    // QColor::name() gives lower-case #rrggbb text, so the expected colours have to be written in
    // lower case too.
    const auto text_colour = [](QWidget* w) { return w->palette().color(QPalette::WindowText).name(); };
    EXPECT_EQ(text_colour(dialog_->heading_label()), QStringLiteral("#333333"));
    EXPECT_EQ(text_colour(dialog_->xz_file_path()), QStringLiteral("#666666"));
    EXPECT_EQ(text_colour(dialog_->tg_file_path()), QStringLiteral("#666666"));
    EXPECT_EQ(text_colour(dialog_->tishi_label()), QStringLiteral("#ff6600"));

    // The text colour is read from the palette, since drawn letters have blended edges and no
    // single pixel to rely on. The background is read from a pixel that was really drawn.
    struct ButtonLook {
        QPushButton* button;
        int point_size;
        QString text_colour;
        QString background;
    };
    // The start button has the colours of the other two reversed, white on blue instead of blue on
    // white, and its text is 11 points like that of the test button beside it.
    for (const ButtonLook& b : {ButtonLook{dialog_->select_file_button(), 10, "#10aeff", "#ffffff"},
                                ButtonLook{dialog_->start_tougao_button(), 11, "#ffffff", "#2da9fa"},
                                ButtonLook{dialog_->test_tougao_button(), 11, "#10aeff", "#ffffff"}}) {
        SCOPED_TRACE(b.button->text().toStdString());
        EXPECT_EQ(b.button->font().family(), QStringLiteral("Lato"));
        EXPECT_EQ(b.button->font().pointSize(), b.point_size);
        EXPECT_EQ(b.button->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_EQ(b.button->accessibleName(), b.button->text());
        EXPECT_EQ(b.button->palette().color(QPalette::ButtonText).name(), b.text_colour);
        // The colour the middle of the button's left edge area is drawn in,
        // inside the border.
        const QImage shot = b.button->grab().toImage();
        // The image is measured in device pixels, so the middle row comes from the image's own
        // height and not from the button's.
        EXPECT_EQ(shot.pixelColor(3, shot.height() / 2).name(), b.background);
    }
    EXPECT_EQ(dialog_->start_tougao_button()->width(), dialog_->test_tougao_button()->width());
    // The dialog's own background.
    EXPECT_EQ(dialog_->grab().toImage().pixelColor(5, 5).name(), QStringLiteral("#ffffff"));
}

TEST_F(FileSelectionOpen, PathLabelsWrapAtTheirWidths)
{
    // A run of 120 letters offers no place for a word break, so the labels have to break inside
    // the name. The pick puts this folder into both labels, once with the work file and once with
    // the copy beside it.
    const std::string long_folder = files_.dir() + "/" + std::string(120, 'p');
    std::filesystem::create_directories(long_folder);
    const std::string work = files_.make(std::string(120, 'p') + "/长河.docx", "PK");
    open();
    pick(work);

    for (WrappingLabel* label : {dialog_->xz_file_path(), dialog_->tg_file_path()}) {
        SCOPED_TRACE(label->accessibleName().toStdString());
        EXPECT_GT(label->lines().size(), 1);
        // Joining the lines with nothing between them must give back the whole text, so wrapping
        // may neither drop a character nor add a hyphen or a space.
        EXPECT_EQ(label->lines().join(QString()), label->text());
        // The two bounds together show that lines are filled before they break. For a wrap width
        // of 260 the hint has to be 221 to 260 pixels wide, for 320 it has to be 281 to 320.
        EXPECT_LE(label->sizeHint().width(), label->wrap_width());
        EXPECT_GT(label->sizeHint().width(), label->wrap_width() - 40);
    }
    EXPECT_EQ(dialog_->xz_file_path()->wrap_width(), 260);
    EXPECT_EQ(dialog_->tg_file_path()->wrap_width(), 320);
}

TEST_F(FileSelectionOpen, PreFillsTheRememberedPathWhileItsFileExists)
{
    const std::string copy = files_.make(std::string(kTitle) + ".docx", "PK");
    // The entry for plan 57 has to be written before open(), as the dialog looks it up while
    // opening.
    update_plan_file_path(nullptr, 57, copy);

    open();
    // A remembered path fills both labels alike, because it stands for the picked file and the
    // attachment at once.
    EXPECT_EQ(dialog_->xz_file_path()->text(), QString::fromStdString(copy));
    EXPECT_EQ(dialog_->tg_file_path()->text(), QString::fromStdString(copy));
    EXPECT_TRUE(log_.has("DEBUG", "获取到的 plan_file_path: " + copy));
    ASSERT_TRUE(dialog_->close());
    ASSERT_TRUE(dialog_gone());

    // Only the file is removed while the registry entry is left alone, so the second opening shows
    // that an entry without its file counts as no path at all.
    std::filesystem::remove(copy);
    open();
    EXPECT_EQ(dialog_->xz_file_path()->text(), QStringLiteral("只支持 docx 格式的 word文档"));
    EXPECT_EQ(dialog_->tg_file_path()->text(), QStringLiteral("系统会复制一份作品用于投稿，投稿期间请勿删除！"));
    EXPECT_EQ(dialog_->email_file_path(), std::nullopt);
}

TEST_F(FileSelectionOpen, WithoutAFileBothButtonsHintAndTheDialogStays)
{
    struct Case {
        std::function<QPushButton*()> button;
        std::string debug_line;
    };
    open();
    for (const Case& c : {Case{[&] { return dialog_->test_tougao_button(); }, "测试投稿失败，未选择文件"},
                          Case{[&] { return dialog_->start_tougao_button(); }, "开始投稿失败，未选择文件"}}) {
        SCOPED_TRACE(c.debug_line);
        // Both buttons give the same hint, so it is cleared between the cases. Otherwise the
        // second check could pass on the text the first click left.
        dialog_->tishi_label()->clear();
        click(c.button());
        EXPECT_EQ(hint(), QStringLiteral("请选择作品文件..."));
        EXPECT_TRUE(log_.has("DEBUG", c.debug_line));
        EXPECT_TRUE(dialog_->isVisible());
        EXPECT_FALSE(window_->isEnabled());
    }
    EXPECT_TRUE(closings_.empty());
}

// Every way the dialog closes: the callback first, while the dialog is still
// up and the main window disabled; then the main window is enabled and the
// dialog goes.
TEST_F(FileSelectionOpen, ClosingCallsBackOnceThenEnablesTheMainWindowThenGoes)
{
    struct Case {
        std::string name;
        bool remembered;  // a path was recorded before opening
        bool picked;
        std::function<void(FileSelectionWindow*)> close;
        // True stands for the start button alone. The title bar and Escape give false although the
        // user closed the dialog there too, so a callback has to read false as closed without
        // starting.
        bool closed_by_user;
    };
    const auto start = [](FileSelectionWindow* d) { click(d->start_tougao_button()); };
    // As the window system's close request from the title bar arrives.
    const auto close_request = [](FileSelectionWindow* d) { ASSERT_TRUE(d->windowHandle()->close()); };
    const auto escape = [](FileSelectionWindow* d) { QTest::keyClick(d, Qt::Key_Escape); };
    const std::vector<Case> cases{
        {"开始投稿 after a pick", false, true, start, true},
        {"开始投稿 with the remembered path", true, false, start, true},
        {"close request after a pick", false, true, close_request, false},
        {"close request with the remembered path", true, false, close_request, false},
        {"close request without a path", false, false, close_request, false},
        {"Escape after a pick", false, true, escape, false},
    };
    const std::string work = files_.make("长河.docx", "PK");
    const std::string copy = target_in(files_.dir());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one data directory and one work folder. Without this reset, the path
        // recorded by one case would pre-fill the dialog of the next, and an old copy would
        // already stand at the target.
        std::filesystem::remove(data_dir() / "planfile.json");
        std::filesystem::remove(copy);
        if (c.remembered) update_plan_file_path(nullptr, 57, work);
        closings_.clear();
        open();
        if (c.picked) pick(work);

        c.close(dialog_);
        ASSERT_EQ(closings_.size(), 1u);
        // A pick yields the copy named after the mail subject, while a remembered path is handed
        // over as it is, without a copy. With neither there is no path, but the callback still
        // runs.
        const std::optional<std::string> expected_path = c.picked       ? std::optional(copy)
                                                         : c.remembered ? std::optional(work)
                                                                        : std::nullopt;
        EXPECT_EQ(closings_[0].path, expected_path);
        EXPECT_EQ(closings_[0].closed_by_user, c.closed_by_user);
        // These two values were recorded during the callback, so they prove its place in the
        // order. Reading the widgets at this point would only show how things stand after the
        // closing.
        EXPECT_TRUE(closings_[0].dialog_visible);
        EXPECT_FALSE(closings_[0].main_window_enabled);

        ASSERT_TRUE(dialog_gone());
        EXPECT_TRUE(window_->isEnabled());
        // The calls are counted again after the dialog has gone, to catch a second one made while
        // it was being taken down.
        EXPECT_EQ(closings_.size(), 1u);
        // What the dialog recorded outlives it.
        EXPECT_EQ(registry(), expected_path ? Json({{"57", *expected_path}}) : Json());
    }
}

// The call blocks until the dialog is gone, so whatever the user is to do must be queued as timers
// beforehand.
TEST_F(FileSelectionOpen, OpenAndWaitReturnsOnceTheDialogIsGone)
{
    const std::string work = files_.make("长河.docx", "PK");
    // A single-shot timer with a context object is dropped when that object is destroyed. The
    // ten-second timer is normally still pending when the test ends, and this keeps it from
    // closing a modal window of a later test.
    QObject context;
    bool dialog_was_modal = false;
    // Runs inside the wait: the user picks the file and starts.
    QTimer::singleShot(0, &context, [&] {
        auto* dialog = qobject_cast<FileSelectionWindow*>(QApplication::activeModalWidget());
        // An assert in a lambda leaves only the lambda. The wait would go on from here, until the
        // ten-second timer closes the modal widget.
        ASSERT_NE(dialog, nullptr);
        dialog_was_modal = !window_->isEnabled();
        // The answer is queued before the click, because the click opens the file dialog that
        // consumes it.
        FileDialog::push_answer(QString::fromStdString(work));
        click(dialog->select_file_button());
        click(dialog->start_tougao_button());
    });
    // Should the dialog not be found, the wait still ends.
    QTimer::singleShot(10000, &context, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });

    std::vector<std::pair<std::optional<std::string>, bool>> calls;
    FileSelectionWindow::open_and_wait(window_.get(), plan(), [&](const auto& path, bool closed_by_user) {
        calls.emplace_back(path, closed_by_user);
    });

    // The flag starts as false and is set only inside the timer, so this also fails if the dialog
    // was never found.
    EXPECT_TRUE(dialog_was_modal);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, target_in(files_.dir()));
    EXPECT_TRUE(calls[0].second);
    EXPECT_TRUE(window_->findChildren<FileSelectionWindow*>().isEmpty());
    EXPECT_TRUE(window_->isEnabled());
}
