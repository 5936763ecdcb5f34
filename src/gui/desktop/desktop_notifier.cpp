#include "gui/desktop/desktop_notifier.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>
#include <utility>

#include "config/environment.h"
#include "extension/log_text.h"
#include "extension/logger.h"
#include "gui/desktop/desktop_identity.h"
#include "gui/desktop/notifications_proxy.h"

namespace {

// The server's own time-out for the notice.
constexpr int kServerDefaultExpiry = -1;

}  // namespace

QDBusConnection notification_bus()
{
    const std::string name = environment()->notification_bus;
    if (name.empty()) return QDBusConnection::sessionBus();
    return QDBusConnection(QString::fromStdString(name));
}

DesktopNotifier::DesktopNotifier(const QDBusConnection& bus, QObject* parent) : QObject(parent), bus_(bus) {}

NotificationsProxy* DesktopNotifier::proxy()
{
    if (proxy_ == nullptr) {
        proxy_ = new NotificationsProxy(bus_, this);
        connect(proxy_, &NotificationsProxy::ActionInvoked, this, &DesktopNotifier::on_action_invoked);
        connect(proxy_, &NotificationsProxy::NotificationClosed, this, [this](uint id, uint) { showing_.remove(id); });
    }
    return proxy_;
}

void DesktopNotifier::notify(const std::string& works_name, const std::string& reason)
{
    if (!bus_.isConnected()) {
        logger.debug("桌面通知未发出：没有会话总线");
        return;
    }
    const QString text =
        QStringLiteral("《%1》%2").arg(QString::fromStdString(works_name), QString::fromStdString(reason));
    if (renders_markup_) {
        send(text);
        return;
    }
    // Whether the service reads the body as markup is asked once; the notices
    // wait for its answer, in order.
    waiting_ << text;
    if (!asking_capabilities_) ask_capabilities();
}

void DesktopNotifier::ask_capabilities()
{
    asking_capabilities_ = true;
    const QDBusPendingCall call = proxy()->asyncCall(QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        const QDBusPendingReply<QStringList> reply = *finished;
        // A service that does not say is taken to render markup: an escaped
        // body at worst shows an entity, a raw one could lose its text.
        renders_markup_ = reply.isError() || reply.value().contains(QStringLiteral("body-markup"));
        asking_capabilities_ = false;
        const QStringList texts = std::exchange(waiting_, {});
        for (const QString& text : texts) send(text);
        finished->deleteLater();
    });
}

void DesktopNotifier::send(const QString& text)
{
    // The work's name comes from the service: a server that renders markup
    // must show its "<", ">" and "&" as they are, not as tags or entities.
    const QString body = renders_markup_.value_or(true) ? text.toHtmlEscaped() : text;
    // The desktop entry lets the server show the program's name and icon
    // even where it does not look the icon up by name.
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(kDesktopFileName));
    // "default" is what a click on the notice itself invokes.
    const QStringList actions{QStringLiteral("default"), QStringLiteral("打开窗口")};
    const QDBusPendingCall call =
        proxy()->asyncCall(QStringLiteral("Notify"), QString::fromUtf8(kAppName), 0u, QString::fromLatin1(kIconName),
                           QString::fromUtf8(kSummary), body, actions, hints, kServerDefaultExpiry);
    auto* watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        const QDBusPendingReply<uint> reply = *finished;
        if (reply.isError()) {
            logger.debug("桌面通知未发出：" + log_text(reply.error().message().toStdString()));
        } else {
            showing_.insert(reply.value());
        }
        finished->deleteLater();
    });
}

void DesktopNotifier::on_action_invoked(uint id, const QString& action_key)
{
    // Every program's notices come by on this signal; only ours count.
    if (!showing_.contains(id) || action_key != QLatin1String("default")) return;
    emit activated();
}
