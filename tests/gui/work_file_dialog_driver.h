// Drives the work-file dialog that a start action opens. The click that
// started the action does not return until the dialog has closed, so the
// test's steps run from inside that wait, as soon as the dialog shows.
//
//     WorkFileDialogDriver driver(*window, [&](FileSelectionWindow& dialog) {
//         FileDialog::push_answer(path);
//         QTest::mouseClick(dialog.select_file_button(), Qt::LeftButton);
//         QTest::mouseClick(dialog.start_tougao_button(), Qt::LeftButton);
//     });
//     click_table(window->table(), operations_point(window->table(), 0, 20));
//     EXPECT_TRUE(driver.opened());
#pragma once

#include <QTimer>
#include <functional>
#include <memory>

#include "gui/select_file/file_selection_window.h"
#include "gui/tougao/window/tougao_window.h"

class WorkFileDialogDriver {
public:
    WorkFileDialogDriver(TougaoWindow& window, std::function<void(FileSelectionWindow&)> drive)
        : window_(&window), drive_(std::move(drive))
    {
        // Looks for the dialog whenever the event loop runs, which it first
        // does inside the start action's wait.
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            if (!window_) return;
            // A dialog closed earlier may linger hidden until it is deleted.
            for (FileSelectionWindow* dialog : window_->findChildren<FileSelectionWindow*>()) {
                if (!dialog->isVisible()) continue;
                timer_.stop();
                opened_ = true;
                drive_(*dialog);
                return;
            }
        });
        timer_.start(0);
    }

    bool opened() const { return opened_; }

private:
    QPointer<TougaoWindow> window_;
    std::function<void(FileSelectionWindow&)> drive_;
    QTimer timer_;
    bool opened_ = false;
};
