// The service is spoken to over HTTPS only: a base URL of any other scheme
// is refused before a byte goes out or comes in.
#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "api/tougao_api/service/service_request.h"
#include "support/fake_service.h"
#include "support/work_files.h"

using namespace std::chrono_literals;

namespace {

// A plain HTTP server on 127.0.0.1 that would answer like the service.
class PlainHttpServer {
public:
    PlainHttpServer()
    {
        server_.Post(".*", [this](const httplib::Request&, httplib::Response& res) {
            ++requests_;
            res.set_content(R"({"code":200,"msg":"ok","data":[]})", "application/json");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        listener_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~PlainHttpServer()
    {
        server_.stop();
        listener_.join();
    }
    int port() const { return port_; }
    int requests() const { return requests_; }

private:
    httplib::Server server_;
    std::thread listener_;
    int port_ = 0;
    std::atomic<int> requests_{0};
};

}  // namespace

TEST(HttpsOnly, AServiceUrlOfAnotherSchemeIsRefusedUnsent)
{
    PlainHttpServer plain;
    WorkFiles files;
    // A reply that a file:// URL would read from the disk.
    const std::string folder = files.path("service");
    std::filesystem::create_directories(folder + "/user-tougao");
    std::ofstream(folder + "/user-tougao/user-plans") << R"({"code":200,"msg":"ok","data":[]})";
    const std::string port = std::to_string(plain.port());

    const std::string bases[] = {"http://127.0.0.1:" + port, "HTTP://127.0.0.1:" + port, "file://" + folder,
                                 "ftp://127.0.0.1:" + port, "gopher://127.0.0.1:" + port};
    for (const std::string& base : bases) {
        SCOPED_TRACE(base);
        ScopedServiceEndpoint use(ServiceEndpoint{base, {}, 5s});
        const Result<Json> r = post_service_request("/user-tougao/user-plans", Json{{"cid", "1"}});
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "投稿服务的地址不是加密连接的地址，已拒绝连接");
    }
    EXPECT_EQ(plain.requests(), 0);

    // The same request over HTTPS goes through.
    FakeService service;
    service.set_json_reply("/user-tougao/user-plans", {{"code", 200}, {"msg", "ok"}, {"data", Json::array()}});
    ScopedServiceEndpoint use(service.endpoint());
    EXPECT_TRUE(post_service_request("/user-tougao/user-plans", Json{{"cid", "1"}}).ok());
}
