// A desktop notification service of the test's own: it owns the name
// org.freedesktop.Notifications on a bus the test gives it (a
// PrivateSessionBus), records every Notify call with its arguments, answers
// GetCapabilities, GetServerInformation and CloseNotification as a desktop's
// service does, and plays the user clicking a notice by sending
// ActionInvoked. It talks on a connection of its own, so the program under
// test reaches it through the bus daemon like any real service.
#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QVariantMap>
#include <mutex>
#include <vector>

struct RecordedNotice {
    uint id = 0;     // the id the service gave it
    QString sender;  // the unique bus name of the caller
    QString app_name;
    uint replaces_id = 0;
    QString app_icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expire_timeout = 0;
};

class FakeNotificationService : public QDBusVirtualObject {
public:
    // Registers on the bus at `address`; registered() says whether that worked.
    explicit FakeNotificationService(const QString& address);
    ~FakeNotificationService() override;

    bool registered() const { return registered_; }
    std::vector<RecordedNotice> notices() const;
    // The methods called, in order ("Notify", "GetCapabilities", …).
    QStringList calls() const;

    // What GetCapabilities answers from now on ("actions", "body" at first;
    // "body-markup" for a service that renders markup in a body).
    void set_capabilities(const QStringList& capabilities);

    // The user clicks the notice `id` (its "default" action).
    void click(uint id);

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString& path) const override;

private:
    QString connection_name_;
    QDBusConnection bus_;
    bool registered_ = false;
    mutable std::mutex mutex_;
    std::vector<RecordedNotice> notices_;
    QStringList calls_;
    QStringList capabilities_{QStringLiteral("actions"), QStringLiteral("body")};
    uint next_id_ = 1;
};
