#include "support/private_session_bus.h"

#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <stdexcept>

#include "support/child_process.h"

namespace {

constexpr const char* kDaemon = "/usr/bin/dbus-daemon";

}  // namespace

PrivateSessionBus::PrivateSessionBus()
{
    if (!std::filesystem::exists(kDaemon)) {
        why_not_ = std::string(kDaemon) + " is not installed (Debian package dbus)";
        return;
    }
    char pattern[] = "/tmp/scrivora-test-bus.XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        why_not_ = "cannot make a temporary folder for the bus";
        return;
    }
    folder_ = pattern;
    // A configuration of its own rather than the system's session one: no
    // service is started on demand, so a notification daemon installed on
    // the machine never answers in place of the test's own.
    const std::filesystem::path config = folder_ / "bus.conf";
    {
        std::ofstream out(config);
        out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>session</type>\n"
               "  <listen>unix:dir="
            << folder_.string()
            << "</listen>\n"
               "  <auth>EXTERNAL</auth>\n"
               "  <policy context=\"default\">\n"
               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n"
               "    <allow own=\"*\"/>\n"
               "  </policy>\n"
               "</busconfig>\n";
    }
    try {
        daemon_ = std::make_unique<ChildProcess>(std::vector<std::string>{
            kDaemon, "--config-file=" + config.string(), "--nofork", "--nopidfile", "--print-address=1"});
    } catch (const std::exception& e) {
        why_not_ = e.what();
        return;
    }
    // The daemon prints its address once it listens.
    const auto line = daemon_->read_line(std::chrono::seconds(10));
    if (!line || line->empty()) {
        why_not_ = "dbus-daemon did not print its address";
        daemon_.reset();
        return;
    }
    address_ = *line;
}

PrivateSessionBus::~PrivateSessionBus()
{
    daemon_.reset();  // stops it by its PID
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}
