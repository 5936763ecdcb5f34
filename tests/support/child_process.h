// A helper program run by a test: started with pipes on its standard input and
// output, stopped by its own PID (never by name).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct ChildOptions {
    // Variables set in the child's environment on top of this process's.
    std::vector<std::pair<std::string, std::string>> env;
    // The child's standard error goes into the same pipe as its standard
    // output, so read_line sees both; otherwise it stays the test's.
    bool stderr_to_stdout = false;
};

class ChildProcess {
public:
    // Starts argv[0] (a full path) with `argv`. Its standard error stays the
    // test's, so its complaints show in the test output. The child sees its
    // standard input close when this process ends, however it ends.
    explicit ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // The next line the child writes to its standard output, without the line
    // break; nullopt when it closes its output or `timeout` passes first.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);

    // Closes this end of the child's output pipe: from then on the child's
    // writes there fail with EPIPE (or raise SIGPIPE, unless it ignores it).
    void close_output();

    // Waits for the child to end by itself, at most `timeout`; its wait
    // status (see waitpid) once it has, nullopt while it still runs.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);

    // SIGTERM to the child's PID, then SIGKILL if it has not ended within 5 s.
    void stop();

private:
    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    int stdout_fd_ = -1;
    std::string buffered_;
};
