// A TCP server on 127.0.0.1 that accepts connections and never says a word.
// A TLS client (the service's HTTPS client, the mail sender) then waits for
// the server's greeting until its own time-out; with HangUp, the connection
// is closed at once and the client fails right away.
//
// Each accepted connection is first reported to `on_accept`, on the server's
// own thread, while the client is still waiting in its connect or handshake:
// a test uses that moment to look at what the waiting side shows.
//
//     SilentServer server(SilentServer::Then::Hold);
//     ScopedServiceEndpoint use(server.endpoint(1s));   // requests now stall
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "api/tougao_api/service/service_endpoint.h"
#include "utils/sendEmail/smtp_route.h"

class SilentServer {
public:
    enum class Then { Hold, HangUp };

    explicit SilentServer(Then then = Then::Hold, std::function<void()> on_accept = {});
    // Stops accepting and closes every connection it holds.
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    int port() const { return port_; }
    int accepted() const { return accepted_; }
    // This server as the service, trusting the test CA (never reached).
    ServiceEndpoint endpoint(std::chrono::milliseconds timeout) const;
    // This server as the mail server of every sender.
    SmtpRoute route(std::chrono::milliseconds timeout) const;

private:
    void serve();

    Then then_;
    std::function<void()> on_accept_;
    int listen_fd_ = -1;
    int wake_fds_[2] = {-1, -1};  // the destructor writes, the server thread wakes
    int port_ = 0;
    std::atomic<int> accepted_{0};
    std::vector<int> held_;
    std::thread thread_;
};
