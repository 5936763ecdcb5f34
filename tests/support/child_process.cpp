/*
 * Starts a program with posix_spawn, reads its output line by line through a pipe and sees that it
 * is reaped. The constructor keeps one end of each pipe; read_line moves bytes from the output
 * pipe into buffered_ and cuts lines from there. wait_for_exit and stop both poll waitpid and then
 * set pid_ to -1, so a later stop signals nobody and only closes descriptors.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

extern char** environ;

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options)
{
    int in[2];
    int out[2];
    // Close-on-exec, so a sibling started later does not hold these pipes open.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 leaves close-on-exec off on the copies, so the child keeps its standard streams while
    // the original pipe ends vanish at exec.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (options.stderr_to_stdout) posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // This process's environment with the child's own variables in place.
    std::vector<std::string> env_entries;
    // Inherited entries that options.env also names are dropped, since a lookup would find the
    // first of two: with LANG=C requested, an inherited LANG=de is skipped and LANG=C is appended
    // below.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        const bool replaced =
            std::any_of(options.env.begin(), options.env.end(), [&](const auto& var) { return var.first == name; });
        if (!replaced) env_entries.push_back(entry);
    }
    for (const auto& [name, value] : options.env) env_entries.push_back(name + "=" + value);
    std::vector<char*> env;
    // Pointers are taken only now that env_entries is complete; growing the vector could move the
    // strings.
    for (auto& entry : env_entries) env.push_back(entry.data());
    env.push_back(nullptr);
    const int rc = posix_spawn(&pid_, argv.at(0).c_str(), &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends must be closed here, or read would never report end of output after the
    // child exits.
    close(in[0]);
    close(out[1]);
    stdin_fd_ = in[1];
    stdout_fd_ = out[0];
    if (rc != 0) {
        // After a failed spawn the PID is unspecified, so it is reset before stop() closes the
        // pipes. The destructor does not run when a constructor throws.
        pid_ = -1;
        stop();
        throw std::runtime_error("cannot start " + argv.at(0));
    }
}

ChildProcess::~ChildProcess() { stop(); }

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The buffer is searched before the deadline and the descriptor are checked, so lines
        // already received are returned even with a zero timeout or after close_output().
        const auto newline = buffered_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || stdout_fd_ < 0) return std::nullopt;
        pollfd p{stdout_fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[4096];
        const ssize_t n = read(stdout_fd_, chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;
        buffered_.append(chunk, static_cast<size_t>(n));
    }
}

void ChildProcess::close_output()
{
    if (stdout_fd_ >= 0) close(stdout_fd_);
    stdout_fd_ = -1;
}

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds timeout)
{
    if (pid_ <= 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;  // reaped: nothing left to stop
    return status;
}

void ChildProcess::stop()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid_ = -1;
    }
    if (stdin_fd_ >= 0) close(stdin_fd_);
    if (stdout_fd_ >= 0) close(stdout_fd_);
    stdin_fd_ = stdout_fd_ = -1;
}
