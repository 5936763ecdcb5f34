// A helper program run by a test: started with pipes on its standard input and
// output, stopped by its own PID (never by name).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

class ChildProcess {
public:
    // Starts argv[0] (a full path) with `argv`. Its standard error stays the
    // test's, so its complaints show in the test output. The child sees its
    // standard input close when this process ends, however it ends.
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // The next line the child writes to its standard output, without the line
    // break; nullopt when it closes its output or `timeout` passes first.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);

    // SIGTERM to the child's PID, then SIGKILL if it has not ended within 5 s.
    void stop();

private:
    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    int stdout_fd_ = -1;
    std::string buffered_;
};
