// Notices for the author outside the window, through the desktop's
// notification service on the session bus: the run has ended, has paused
// itself or waits for the author. The window is usually behind others during
// a long run, so its activity log alone goes unseen.
//
// Nothing here waits: the notice is sent and its answer taken when it comes.
// A session without a bus or without a notification service shows nothing,
// and the program goes on as before (a DEBUG line says why).
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <optional>
#include <string>

class NotificationsProxy;

class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kAppName = "AI邮箱客户端";
    static constexpr const char* kSummary = "AI邮箱客户端";
    // The installed icon's name, the same as the desktop entry's.
    static constexpr const char* kIconName = "com.scrivora.Client";

    // Sends to the notification service on `bus`.
    explicit DesktopNotifier(const QDBusConnection& bus, QObject* parent = nullptr);

    // A notice titled "AI邮箱客户端" reading "《works_name》reason", with the
    // program's icon; a click on it emits activated(). UI thread.
    void notify(const std::string& works_name, const std::string& reason);

    // True once the service has taken the notice `id` from us and has not
    // closed it yet.
    bool is_showing(uint id) const { return showing_.contains(id); }

signals:
    // The author clicked one of our notices.
    void activated();

private:
    NotificationsProxy* proxy();
    void ask_capabilities();
    // Sends one notice reading `text`, escaped when the service renders markup.
    void send(const QString& text);
    void on_action_invoked(uint id, const QString& action_key);

    QDBusConnection bus_;
    NotificationsProxy* proxy_ = nullptr;
    QSet<uint> showing_;
    // Whether the service renders markup in a body ("body-markup"); nothing
    // until it has answered.
    std::optional<bool> renders_markup_;
    bool asking_capabilities_ = false;
    QStringList waiting_;  // notices sent before that answer
};

// The bus the program's notices go to: the session bus, unless the
// environment names another connection (a test's private bus). Read when a
// window sends its first notice.
QDBusConnection notification_bus();
