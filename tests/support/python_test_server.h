// A test server written in Python, run with Debian's interpreter in its own
// temporary folder, on 127.0.0.1, and stopped by its PID. The script prints
// "PORT <n>" once it listens.
#pragma once

#include <memory>
#include <string>
#include <vector>

class ChildProcess;

class PythonTestServer {
public:
    // Makes the server's folder, /tmp/<folder_prefix>.XXXXXX; throws when it cannot.
    explicit PythonTestServer(const std::string& folder_prefix);
    ~PythonTestServer();
    PythonTestServer(const PythonTestServer&) = delete;
    PythonTestServer& operator=(const PythonTestServer&) = delete;

    // Runs tests/support/<script> with `args` and waits for its port; throws
    // (after stopping it) when the server does not come up.
    void start(const std::string& script, const std::vector<std::string>& args);

    int port() const { return port_; }
    // The server's own folder, for its configuration and what it records;
    // removed by stop().
    const std::string& dir() const { return dir_; }
    void stop();

private:
    std::string dir_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
};
