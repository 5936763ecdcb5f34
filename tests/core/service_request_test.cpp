/*
 * Exercises the client's JSON-over-HTTPS calls against a local fake server, from the posted bytes
 * up to the sorting of replies into success, refusal and failure. Most tests start a FakeService,
 * point the client at it with a ScopedServiceEndpoint, set a canned reply for a path, then post to
 * that path. The endpoint is state shared by the whole process, not an argument of the call, so
 * the scope object has to exist before the request and stay alive until it returns. The server's
 * record of received requests shows whether a failure came before or after the body was delivered.
 */
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "api/tougao_api/service/service_request.h"
#include "config/settings.h"
#include "support/fake_service.h"
#include "support/test_certificates.h"

using namespace std::chrono_literals;
using namespace std::string_literals;

TEST(ServiceRequest, PostsTheJsonBodyAndParsesTheReply)
{
    FakeService service;
    ScopedServiceEndpoint use(service.endpoint());
    // The inner {1, 2} becomes a JSON array, while the pairs that begin with a string become
    // members of the object.
    service.set_json_reply("/user-tougao/user-plans", {{"code", 200}, {"msg", "ok"}, {"data", {1, 2}}});

    const Json body = {{"cid", "123456789012"}, {"title", "春天"}, {"ver", 108}};
    const Result<Json> r = post_service_request("/user-tougao/user-plans", body);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, (Json{{"code", 200}, {"msg", "ok"}, {"data", {1, 2}}}));

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/user-tougao/user-plans");
    EXPECT_EQ(requests[0].content_type, "application/json");
    EXPECT_EQ(requests[0].body, "{\"cid\":\"123456789012\",\"title\":\"春天\",\"ver\":108}");
}

TEST(ServiceRequest, HttpErrorsAndBodiesThatAreNotJsonFail)
{
    struct Case {
        const char* what;
        FakeReply reply;
    };
    // Both HTTP error cases carry a body that would count as success by itself, so only the status
    // can make them fail.
    const Case cases[] = {
        {"HTTP 500", {500, R"({"code":200,"data":[]})"}},
        {"HTTP 400", {400, R"({"code":200,"data":[]})"}},
        {"not JSON", {200, "<html>502 Bad Gateway</html>", "text/html"}},
        {"truncated JSON", {200, R"({"code":200,"data":[{"id":57,)"}},
        {"empty body", {200, ""}},
    };
    FakeService service;
    ScopedServiceEndpoint use(service.endpoint());
    for (const auto& c : cases) {
        service.set_reply("/p", c.reply);
        const Result<Json> r = post_service_request("/p", Json{{"cid", "1"}});
        EXPECT_FALSE(r.ok()) << c.what;
        EXPECT_FALSE(r.error().empty()) << c.what;
    }
    // One request per case: each reached the server, and a failed reply was not followed by a
    // second post.
    EXPECT_EQ(service.requests().size(), std::size(cases));
}

TEST(ServiceRequest, AServerThatDoesNotAnswerTimesOut)
{
    FakeService service;
    // The client waits 1 s while the reply is held back for 60 s, so the timeout has to end the
    // call.
    ScopedServiceEndpoint use(service.endpoint(1s));
    service.set_reply("/slow", FakeReply{200, R"({"code":200})", "application/json", 60s});

    const Result<Json> r = post_service_request("/slow", Json{{"cid", "1"}});
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "投稿服务没有及时答复（请求超时）");
    EXPECT_EQ(service.requests().size(), 1u) << "the request arrived; the reply never came";
}

TEST(ServiceRequest, AnUntrustedServerGetsNoRequest)
{
    const auto& certs = test_certificates();
    struct Case {
        const char* what;
        std::string cert;
        std::string key;
    };
    const Case cases[] = {
        {"certificate from another CA", certs.foreign_server_cert, certs.foreign_server_key},
        {"certificate for another host", certs.wrong_host_cert, certs.wrong_host_key},
    };
    for (const auto& c : cases) {
        // The certificate is given at construction, so each case needs a server of its own.
        FakeService service(c.cert, c.key);
        ScopedServiceEndpoint use(service.endpoint());
        service.set_json_reply("/p", {{"code", 200}});
        const Result<Json> r = post_service_request("/p", Json{{"cid", "1"}});
        EXPECT_FALSE(r.ok()) << c.what;
        EXPECT_FALSE(r.error().empty()) << c.what;
        EXPECT_TRUE(service.requests().empty()) << c.what << ": no body may reach an unverified peer";
    }
}

TEST(ServiceRequest, NoServerListeningIsATransportFailure)
{
    // Filled from a server that is gone by the end of the block. The address is well formed, but
    // nothing is left there to accept the connection.
    ServiceEndpoint closed;
    {
        FakeService service;
        closed = service.endpoint(2s);
    }
    ScopedServiceEndpoint use(closed);
    const Result<Json> r = post_service_request("/p", Json{{"cid", "1"}});
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.error().empty());
}

TEST(ServiceRequest, TwoThreadsPostAtTheSameTime)
{
    FakeService service;
    ScopedServiceEndpoint use(service.endpoint());
    service.set_json_reply("/a", {{"code", 200}, {"from", "a"}});
    service.set_json_reply("/b", {{"code", 200}, {"from", "b"}});
    // Each thread increments only its own slot, and the slots are read after both joins, so plain
    // ints are enough.
    int wrong[2] = {0, 0};
    auto poster = [&](const std::string& path, int* wrong_count) {
        for (int i = 0; i < 5; ++i) {
            const Result<Json> r = post_service_request(path, Json{{"n", i}});
            // The reply names its path without the slash: "/a" must bring back "a". A reply that
            // went to the other thread's call would be counted as wrong.
            if (!r.ok() || (*r)["from"] != path.substr(1)) ++*wrong_count;
        }
    };
    std::thread a(poster, "/a", &wrong[0]);
    std::thread b(poster, "/b", &wrong[1]);
    a.join();
    b.join();
    EXPECT_EQ(wrong[0], 0);
    EXPECT_EQ(wrong[1], 0);
    EXPECT_EQ(service.requests_to("/a").size(), 5u);
    EXPECT_EQ(service.requests_to("/b").size(), 5u);
}

TEST(ReplyEnvelope, OnlyTheNumber200IsSuccess)
{
    // Three outcomes: true for a numeric 200, false for a code that is present but anything else,
    // and nullopt when there is no code to read, as in a reply that is not an object. 200.0 passes
    // because the numbers compare equal; the text "200" does not.
    struct Case {
        Json reply;
        std::optional<bool> success;
    };
    const Case cases[] = {
        {{{"code", 200}}, true},
        {{{"code", 200.0}}, true},
        {{{"code", "200"}}, false},
        {{{"code", 0}}, false},
        {{{"code", nullptr}}, false},
        {{{"msg", "no code"}}, std::nullopt},
        {Json::array({200}), std::nullopt},
        {Json("200"), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reply_code_is_200(c.reply), c.success) << c.reply.dump();
    }
    EXPECT_EQ(reply_msg(Json{{"code", 1}, {"msg", "账号不存在"}}), std::optional<std::string>("账号不存在"));
    EXPECT_EQ(reply_msg(Json{{"code", 1}}), std::nullopt);
}

TEST(ReplyEnvelope, AskServiceTellsSuccessRefusalAndFailureApart)
{
    struct Case {
        const char* what;
        Json reply;
        ServiceAnswerKind kind;
        std::string message;  // checked for refusals
    };
    // A refusal needs both a code other than 200 and a msg to show: 403 with a msg is Refused, 403
    // alone is Failed.
    const Case cases[] = {
        {"code 200", {{"code", 200}, {"data", Json::array()}}, ServiceAnswerKind::Success, ""},
        {"code as text", {{"code", "200"}, {"msg", "请升级客户端"}}, ServiceAnswerKind::Refused, "请升级客户端"},
        {"refused", {{"code", 403}, {"msg", "账号不存在"}}, ServiceAnswerKind::Refused, "账号不存在"},
        {"refused without msg", {{"code", 403}}, ServiceAnswerKind::Failed, ""},
        {"no code", {{"msg", "?"}}, ServiceAnswerKind::Failed, ""},
        {"not an object", Json::array({1}), ServiceAnswerKind::Failed, ""},
    };
    FakeService service;
    ScopedServiceEndpoint use(service.endpoint());
    for (const auto& c : cases) {
        service.set_json_reply("/p", c.reply);
        const ServiceAnswer a = ask_service("/p", Json::object());
        EXPECT_EQ(a.kind, c.kind) << c.what;
        // Which field matters depends on the kind: the whole reply on success, the service's own
        // msg on refusal, and some non-empty reason on failure.
        switch (c.kind) {
        case ServiceAnswerKind::Success: EXPECT_EQ(a.reply, c.reply) << c.what; break;
        case ServiceAnswerKind::Refused: EXPECT_EQ(a.message, c.message) << c.what; break;
        case ServiceAnswerKind::Failed: EXPECT_FALSE(a.message.empty()) << c.what; break;
        }
    }
}

TEST(ReplyEnvelope, ABodyThatIsNotOneJsonValueFailsWithItsReason)
{
    // The s suffix builds the string with its full length; from a plain literal it would end at
    // the first NUL, leaving a valid value that tests nothing.
    const std::string bodies[] = {
        "",
        R"({"code":200,"data":[)",
        R"({"code":200} {"code":500})",
        // The JSON reader would stop at the NUL and take the first value.
        "{\"code\":200}\0{\"code\":500}"s,
        "{\"code\":403,\"msg\":\"no\"}\0"s,
    };
    for (const auto& body : bodies) {
        const ServiceAnswer a = read_service_reply(body);
        // Prints the size, since one body is empty and others contain NUL bytes.
        EXPECT_EQ(a.kind, ServiceAnswerKind::Failed) << body.size();
        EXPECT_NE(a.message.find("投稿服务的答复无法读取："), std::string::npos) << a.message;
    }
    const ServiceAnswer ok = read_service_reply(R"({"code":200,"data":[]})");
    EXPECT_EQ(ok.kind, ServiceAnswerKind::Success);
}

TEST(ServiceEndpointSetting, DefaultsToTheCompiledInServiceAndScopesNest)
{
    // Read before any override in this test, so these are the defaults that the last check expects
    // to find again.
    const ServiceEndpoint shipped = service_endpoint();
    EXPECT_EQ(shipped.base_url, BASE_API_URL);
    EXPECT_EQ(shipped.ca_file, TRUSTED_CA_FILE);
    EXPECT_EQ(shipped.timeout, 15s);
    {
        ScopedServiceEndpoint outer(ServiceEndpoint{"https://127.0.0.1:1", "/tmp/ca.pem", 1s});
        {
            // Leaving this block must bring back the outer endpoint, not the default one.
            ScopedServiceEndpoint inner(ServiceEndpoint{"https://127.0.0.1:2", "", 2s});
            EXPECT_EQ(service_endpoint().base_url, "https://127.0.0.1:2");
        }
        EXPECT_EQ(service_endpoint().base_url, "https://127.0.0.1:1");
        EXPECT_EQ(service_endpoint().ca_file, "/tmp/ca.pem");
    }
    EXPECT_EQ(service_endpoint().base_url, BASE_API_URL);
}

// The client offers its own key-exchange groups, whatever the machine's
// OpenSSL file lists: a service that takes only one of them is reached, one
// that takes only a group outside them (P-521, which the file may well
// list) is not.
TEST(ServiceRequest, KeyExchangeGroupsAreTheClientsOwn)
{
    // The flag says whether a server offering only that group can be reached.
    const std::vector<std::pair<std::string, bool>> cases{
        {"P-384", true}, {"P-256", true}, {"X25519", true}, {"P-521", false}};
    for (const auto& [group, reached] : cases) {
        SCOPED_TRACE(group);
        FakeService service;
        service.offer_only_group(group);
        ScopedServiceEndpoint use(service.endpoint());
        service.set_json_reply("/p", {{"code", 200}});
        const Result<Json> r = post_service_request("/p", Json{{"n", 1}});
        EXPECT_EQ(r.ok(), reached) << (r.ok() ? std::string("reached") : r.error());
        // With no group in common the TLS handshake fails, and the request would only be sent
        // after it, so the server must have seen none.
        EXPECT_EQ(service.requests_to("/p").size(), reached ? 1u : 0u);
    }
}
