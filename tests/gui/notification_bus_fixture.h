// Where the tests' windows send their desktop notices: a bus of the test's
// own (PrivateSessionBus) with, unless a test leaves it out, the test's
// notification service on it. A window whose first notice comes while the
// object lives sends its notices there; afterwards windows are back to no
// bus at all, as gui_tests' main sets them.
#pragma once

#include <QDBusConnection>
#include <QTest>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "config/environment.h"
#include "fake_notification_service.h"
#include "gui/desktop/desktop_notifier.h"
#include "support/private_session_bus.h"

// What the windows of gui_tests send their notices to unless a test says
// otherwise: the name of a connection that was never opened, so no test
// reaches the session bus that scripts/test.sh shares between tests running
// at once.
inline constexpr const char* kNoNotificationBus = "scrivora-tests-no-bus";

class NotificationBus {
public:
    enum class Service { Present, Absent };

    explicit NotificationBus(Service service = Service::Present)
    {
        if (!bus_.running()) return;
        const QString address = QString::fromStdString(bus_.address());
        if (service == Service::Present) service_ = std::make_unique<FakeNotificationService>(address);
        static std::atomic<int> count{0};
        client_name_ = QStringLiteral("scrivora-tests-program-notices-%1").arg(++count);
        QDBusConnection::connectToBus(address, client_name_);
        scope_.emplace([name = client_name_.toStdString()](Environment& e) { e.notification_bus = name; });
    }
    ~NotificationBus()
    {
        scope_.reset();
        if (!client_name_.isEmpty()) QDBusConnection::disconnectFromBus(client_name_);
    }
    NotificationBus(const NotificationBus&) = delete;
    NotificationBus& operator=(const NotificationBus&) = delete;

    // Empty when the bus (and the service, if wanted) is up; else why not.
    std::string why_not_ready() const
    {
        if (!bus_.running()) return "no private D-Bus bus: " + bus_.why_not();
        if (service_ && !service_->registered()) return "the test's notification service did not register";
        return {};
    }
    FakeNotificationService& service() { return *service_; }

    // The notices recorded once there are at least `count` of them (the
    // UI thread's events are served meanwhile), or all there are after 10 s.
    std::vector<RecordedNotice> wait_for_notices(size_t count)
    {
        // The caller checks what came.
        (void)QTest::qWaitFor([&] { return service_->notices().size() >= count; }, 10000);
        return service_->notices();
    }

private:
    PrivateSessionBus bus_;
    std::unique_ptr<FakeNotificationService> service_;
    QString client_name_;
    std::optional<ScopedEnvironment> scope_;
};
