// The freedesktop notification service (org.freedesktop.Notifications) as the
// client sees it: its two signals as Qt signals, so that they connect to a
// member function like any other signal. The base class relays a D-Bus
// signal to the Qt signal of the same name once something is connected to it.
#pragma once

#include <QDBusAbstractInterface>
#include <QDBusConnection>
#include <QString>

class NotificationsProxy : public QDBusAbstractInterface {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";
    static constexpr const char* kInterface = "org.freedesktop.Notifications";

    NotificationsProxy(const QDBusConnection& bus, QObject* parent)
        : QDBusAbstractInterface(QString::fromLatin1(kService), QString::fromLatin1(kPath), kInterface, bus, parent)
    {
    }

signals:
    // The user chose `action_key` of the notice `id` ("default": clicked it).
    void ActionInvoked(uint id, const QString& action_key);
    // The notice `id` is gone (expired, dismissed, closed).
    void NotificationClosed(uint id, uint reason);
};
