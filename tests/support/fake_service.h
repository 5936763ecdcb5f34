// A stand-in for the Scrivora web service: an HTTPS server on 127.0.0.1 at a
// free port, in this process, that answers each path as the test says and
// records every request exactly as it arrived.
//
//   FakeService service;                                  // trusted test certificate
//   service.set_json_reply("/user-tougao/user-plans", {{"code", 200}, {"data", Json::array()}});
//   ScopedServiceEndpoint use(service.endpoint());        // the program now talks to it
//   ... run the code under test ...
//   EXPECT_EQ(service.requests()[0].body, R"({"cid":...})");
//
// A path without a reply gets HTTP 404. The server stops in the destructor,
// cutting short any reply it is holding back. Thread-safe: the program may
// post from several threads while the test sets replies and reads requests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/tougao_api/service/service_endpoint.h"
#include "utils/json.h"

namespace httplib {
class SSLServer;
}

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string content_type;
    std::string body;  // byte for byte as received

    // The body parsed as JSON (null when it is not JSON).
    Json json() const;
};

struct FakeReply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    // Hold the reply back this long before sending it (to make a client time out).
    std::chrono::milliseconds hold{0};
};

class FakeService {
public:
    // Serves with the test CA's certificate for 127.0.0.1.
    FakeService();
    // Serves with another PEM certificate and key, e.g. one from a CA the
    // client does not trust.
    FakeService(const std::string& cert_file, const std::string& key_file);
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    int port() const { return port_; }
    // "https://127.0.0.1:<port>"
    std::string base_url() const;
    // This server, trusting only the test CA, with the given time-out.
    ServiceEndpoint endpoint(std::chrono::milliseconds timeout = std::chrono::seconds(15)) const;

    // From now on the server takes only this key-exchange group (OpenSSL's
    // name, "P-384"); for connections made after the call.
    void offer_only_group(const std::string& group);

    void set_reply(const std::string& path, FakeReply reply);
    void set_json_reply(const std::string& path, const Json& body, int status = 200);
    // Header lines the replies to `path` carry besides the server's own, in this order.
    void set_extra_headers(const std::string& path, std::vector<std::pair<std::string, std::string>> headers);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(const std::string& path) const;
    void clear_requests();

private:
    void start(const std::string& cert_file, const std::string& key_file);

    std::unique_ptr<httplib::SSLServer> server_;
    std::thread listener_;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable stopping_signal_;
    bool stopping_ = false;
    std::map<std::string, FakeReply> replies_;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> extra_headers_;
    std::vector<RecordedRequest> requests_;
};

// Points every service request of the program at `endpoint` while it lives,
// then back at what was in force before (scopes may nest).
class ScopedServiceEndpoint {
public:
    explicit ScopedServiceEndpoint(const ServiceEndpoint& endpoint)
        : scope_([endpoint](Environment& e) { e.service = endpoint; })
    {
    }

private:
    ScopedEnvironment scope_;
};
