/*
 * Plays the desktop's notification service on the D-Bus bus at a given address. The constructor
 * connects, registers the object and takes the service name; from then on calls arrive in
 * handleMessage, which records and answers them. One mutex guards the recorded notices, calls and
 * capabilities, and readers get copies, so tests may read while messages are being delivered.
 * Signals go the other way: click() plays the user pressing a notice.
 */
#include "fake_notification_service.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <atomic>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

QString unique_connection_name()
{
    // Qt keeps connections by name within the process, and a name already in use would return the
    // existing connection. Counting up gives a new one for each service: "...-1", "...-2".
    static std::atomic<int> count{0};
    return QStringLiteral("fake-notification-service-%1").arg(++count);
}

// a{sv} arrives as a QDBusArgument inside the variant.
QVariantMap as_map(const QVariant& value)
{
    if (value.canConvert<QDBusArgument>()) return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

}  // namespace

// bus_ is opened under connection_name_, and members are initialised in declaration order, so the
// class has to declare the name first.
FakeNotificationService::FakeNotificationService(const QString& address)
    : connection_name_(unique_connection_name()), bus_(QDBusConnection::connectToBus(address, connection_name_))
{
    if (!bus_.isConnected()) return;
    // The object comes before the name, so a client that sees the service appear can already call
    // it. If the object cannot be registered, the name is not requested.
    registered_ = bus_.registerVirtualObject(kPath, this) && bus_.registerService(kService);
}

FakeNotificationService::~FakeNotificationService()
{
    if (bus_.isConnected()) {
        bus_.unregisterService(kService);
        bus_.unregisterObject(kPath);
    }
    // Runs even when the connection failed, so the name does not stay behind in Qt's list.
    QDBusConnection::disconnectFromBus(connection_name_);
}

std::vector<RecordedNotice> FakeNotificationService::notices() const
{
    std::lock_guard lock(mutex_);
    return notices_;
}

void FakeNotificationService::set_capabilities(const QStringList& capabilities)
{
    std::lock_guard lock(mutex_);
    capabilities_ = capabilities;
}

QStringList FakeNotificationService::calls() const
{
    std::lock_guard lock(mutex_);
    return calls_;
}

// Broadcasts the signal without checking the id against the recorded notices, which lets a test
// play a click on a notice that is not the window's.
void FakeNotificationService::click(uint id)
{
    QDBusMessage invoked = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("ActionInvoked"));
    invoked << id << QStringLiteral("default");
    bus_.send(invoked);
}

bool FakeNotificationService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    if (message.interface() != kInterface) return false;
    const QString method = message.member();
    const QList<QVariant> args = message.arguments();
    QDBusMessage reply;
    {
        std::lock_guard lock(mutex_);
        // Noted before the method is looked at, so unknown methods appear in calls() too.
        calls_ << method;
        // Notify takes eight arguments; with any other number the call ends in the UnknownMethod
        // error below.
        if (method == QLatin1String("Notify") && args.size() == 8) {
            RecordedNotice notice;
            // A fresh id even when replaces_id is set: a replacement is recorded as one more
            // notice, and the earlier one stays.
            notice.id = next_id_++;
            notice.sender = message.service();
            notice.app_name = args[0].toString();
            notice.replaces_id = args[1].toUInt();
            notice.app_icon = args[2].toString();
            notice.summary = args[3].toString();
            notice.body = args[4].toString();
            notice.actions = args[5].toStringList();
            notice.hints = as_map(args[6]);
            notice.expire_timeout = args[7].toInt();
            notices_.push_back(notice);
            reply = message.createReply(QVariant::fromValue(notice.id));
        } else if (method == QLatin1String("GetCapabilities")) {
            // Wrapped in a single QVariant so the reply has one argument, a string list. The next
            // branch passes a QList<QVariant> because its four strings are four arguments.
            reply = message.createReply(QVariant(capabilities_));
        } else if (method == QLatin1String("GetServerInformation")) {
            reply = message.createReply(QList<QVariant>{QStringLiteral("FakeNotificationService"),
                                                        QStringLiteral("Scrivora tests"), QStringLiteral("1"),
                                                        QStringLiteral("1.2")});
        } else if (method == QLatin1String("CloseNotification")) {
            // The notice stays in the record, so tests still see it after it was closed.
            reply = message.createReply();
        } else {
            reply = message.createErrorReply(QDBusError::UnknownMethod, method);
        }
    }
    // Sent after the lock is released, so the mutex covers the shared state and not the bus
    // traffic.
    connection.send(reply);
    return true;
}

QString FakeNotificationService::introspect(const QString&) const
{
    // The signatures here must agree with handleMessage: eight "in" arguments for Notify and one
    // "u" out, the id.
    return QStringLiteral(
        "<interface name=\"org.freedesktop.Notifications\">"
        "<method name=\"GetCapabilities\"><arg type=\"as\" direction=\"out\"/></method>"
        "<method name=\"Notify\"><arg type=\"s\" direction=\"in\"/><arg type=\"u\" direction=\"in\"/>"
        "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
        "<arg type=\"as\" direction=\"in\"/><arg type=\"a{sv}\" direction=\"in\"/><arg type=\"i\" direction=\"in\"/>"
        "<arg type=\"u\" direction=\"out\"/></method>"
        "<method name=\"CloseNotification\"><arg type=\"u\" direction=\"in\"/></method>"
        "<method name=\"GetServerInformation\"><arg type=\"s\" direction=\"out\"/><arg type=\"s\" direction=\"out\"/>"
        "<arg type=\"s\" direction=\"out\"/><arg type=\"s\" direction=\"out\"/></method>"
        "<signal name=\"NotificationClosed\"><arg type=\"u\"/><arg type=\"u\"/></signal>"
        "<signal name=\"ActionInvoked\"><arg type=\"u\"/><arg type=\"s\"/></signal>"
        "</interface>");
}
