#include "support/fake_service.h"

#include "api/tougao_api/service/http_client.h"

#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "support/test_certificates.h"

Json RecordedRequest::json() const
{
    // The false turns parse exceptions off; a bad body then gives a discarded value, which becomes
    // null here.
    Json parsed = Json::parse(body, nullptr, false);
    return parsed.is_discarded() ? Json() : parsed;
}

FakeService::FakeService()
{
    const auto& certs = test_certificates();
    start(certs.server_cert, certs.server_key);
}

FakeService::FakeService(const std::string& cert_file, const std::string& key_file) { start(cert_file, key_file); }

void FakeService::start(const std::string& cert_file, const std::string& key_file)
{
    // A client that gives up (a time-out) leaves the server writing to a
    // closed connection; that must not kill the test program.
    std::signal(SIGPIPE, SIG_IGN);

    server_ = std::make_unique<httplib::SSLServer>(cert_file.c_str(), key_file.c_str());
    if (!server_->is_valid()) {
        std::fprintf(stderr, "fake service: cannot load %s / %s\n", cert_file.c_str(), key_file.c_str());
        std::abort();
    }
    server_->set_keep_alive_timeout(1);
    // Headers and body go out in separate writes; without this, Nagle and
    // delayed ACKs add some 40 ms to every reply.
    server_->set_tcp_nodelay(true);
    server_->Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
        FakeReply reply{404, "no reply set for this path", "text/plain", {}};
        std::vector<std::pair<std::string, std::string>> headers;
        {
            std::unique_lock lock(mutex_);
            requests_.push_back({req.method, req.path, req.get_header_value("Content-Type"), req.body});
            // The reply is a copy, so replacing it through set_reply during the hold does not
            // change this answer.
            if (const auto it = replies_.find(req.path); it != replies_.end()) reply = it->second;
            if (const auto it = extra_headers_.find(req.path); it != extra_headers_.end()) headers = it->second;
            if (reply.hold.count() > 0) {
                // Waiting releases mutex_, so other requests and the test's own calls go on during
                // the hold; stopping_ ends it early.
                stopping_signal_.wait_for(lock, reply.hold, [this] { return stopping_; });
            }
        }
        res.status = reply.status;
        for (const auto& [name, value] : headers) res.set_header(name, value);
        res.set_content(reply.body, reply.content_type.c_str());
    });

    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        std::fprintf(stderr, "fake service: cannot bind to 127.0.0.1\n");
        std::abort();
    }
    listener_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only takes effect once the accept loop runs; the socket already
    // listens, so clients may connect before this returns.
    while (!server_->is_running()) std::this_thread::yield();
}

FakeService::~FakeService()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopping_signal_.notify_all();
    // The program keeps its connection to the service open for the next
    // request; the server would wait for it to go idle for its keep-alive
    // time-out (a second) before it can stop.
    forget_kept_connections();
    server_->stop();
    listener_.join();
}

std::string FakeService::base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }

ServiceEndpoint FakeService::endpoint(std::chrono::milliseconds timeout) const
{
    return ServiceEndpoint{base_url(), test_certificates().ca_cert, timeout};
}

void FakeService::offer_only_group(const std::string& group)
{
    if (SSL_CTX_set1_groups_list(server_->ssl_context(), group.c_str()) != 1) {
        std::fprintf(stderr, "fake service: OpenSSL knows no group %s\n", group.c_str());
        std::abort();
    }
}

void FakeService::set_reply(const std::string& path, FakeReply reply)
{
    std::lock_guard lock(mutex_);
    replies_[path] = std::move(reply);
}

void FakeService::set_extra_headers(const std::string& path, std::vector<std::pair<std::string, std::string>> headers)
{
    std::lock_guard lock(mutex_);
    extra_headers_[path] = std::move(headers);
}

void FakeService::set_json_reply(const std::string& path, const Json& body, int status)
{
    set_reply(path, FakeReply{status, body.dump(-1, ' ', false), "application/json", {}});
}

std::vector<RecordedRequest> FakeService::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<RecordedRequest> FakeService::requests_to(const std::string& path) const
{
    std::lock_guard lock(mutex_);
    std::vector<RecordedRequest> out;
    for (const auto& r : requests_) {
        if (r.path == path) out.push_back(r);
    }
    return out;
}

void FakeService::clear_requests()
{
    std::lock_guard lock(mutex_);
    requests_.clear();
}
