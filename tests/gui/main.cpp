#include <gtest/gtest.h>
#include <QApplication>

#include "gui/select_file/file_dialog.h"
#include "gui/tougao/message_box.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // No test may block on a real message box or file-open dialog.
    MessageBox::set_test_mode(true);
    FileDialog::set_test_mode(true);
    return RUN_ALL_TESTS();
}
