// A D-Bus message bus of the test's own: dbus-daemon as a session bus that
// starts no services by itself, listening on a socket in a temporary folder,
// stopped by its PID when the object goes. Nothing else talks on it, so a test that plays
// a desktop service there sees only its own calls, even with other tests
// running at the same time on the session bus of scripts/test.sh.
//
//   PrivateSessionBus bus;
//   if (!bus.running()) GTEST_SKIP() << bus.why_not();
//   QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "name");
#pragma once

#include <filesystem>
#include <memory>
#include <string>

class ChildProcess;

class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool running() const { return !address_.empty(); }
    // Why the bus did not start (no dbus-daemon, say).
    const std::string& why_not() const { return why_not_; }
    // The address to connect to, "unix:path=…,guid=…".
    const std::string& address() const { return address_; }

private:
    std::filesystem::path folder_;
    std::unique_ptr<ChildProcess> daemon_;
    std::string address_;
    std::string why_not_;
};
