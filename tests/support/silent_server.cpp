/*
 * A background thread accepts connections on a loopback socket and sends nothing on them: each one
 * is counted, announced through the callback if there is one, and then kept open or closed. The
 * constructor binds and listens before it starts the thread, so a client can connect as soon as
 * the object exists. The destructor wakes the thread through a pipe, joins it and only then closes
 * the descriptors.
 */
#include "support/silent_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "support/test_certificates.h"

SilentServer::SilentServer(Then then, std::function<void()> on_accept) : then_(then), on_accept_(std::move(on_accept))
{
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free one; getsockname below reads back which.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listen_fd_, 16) != 0 || getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        pipe2(wake_fds_, O_CLOEXEC) != 0) {
        if (listen_fd_ >= 0) close(listen_fd_);
        throw std::runtime_error("silent server: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

SilentServer::~SilentServer()
{
    const char stop = 's';
    (void)!write(wake_fds_[1], &stop, 1);
    // serve() fills held_ without a lock, so the join has to come before the loop below. It also
    // waits for a callback that is still running.
    thread_.join();
    for (const int fd : held_) close(fd);
    close(listen_fd_);
    close(wake_fds_[0]);
    close(wake_fds_[1]);
}

void SilentServer::serve()
{
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fds_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents != 0) return;
        const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Counted before the callback, which thus finds its own connection in accepted(): 1 on the
        // first.
        ++accepted_;
        if (on_accept_) on_accept_();
        if (then_ == Then::HangUp) {
            close(fd);
        } else {
            held_.push_back(fd);
        }
    }
}

ServiceEndpoint SilentServer::endpoint(std::chrono::milliseconds timeout) const
{
    return ServiceEndpoint{"https://127.0.0.1:" + std::to_string(port_), test_certificates().ca_cert, timeout};
}

SmtpRoute SilentServer::route(std::chrono::milliseconds timeout) const
{
    return SmtpRoute{"127.0.0.1", port_, test_certificates().ca_cert, timeout, timeout};
}
