#include <gtest/gtest.h>
#include <QApplication>

#include "config/environment.h"
#include "gui/common/message_box.h"
#include "gui/select_file/file_dialog.h"
#include "notification_bus_fixture.h"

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
    // Desktop notices go nowhere unless a test gives them a bus of its own.
    const ScopedEnvironment no_bus([](Environment& e) { e.notification_bus = kNoNotificationBus; });
    return RUN_ALL_TESTS();
}
