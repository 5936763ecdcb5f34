#include "api/tougao_api/service/service_request.h"

#include <algorithm>

#include "api/tougao_api/service/http_client.h"
#include "config/environment.h"
#include "utils/json_parse.h"
#include "utils/json_text.h"

namespace {

Result<Json> post_to(const ServiceEndpoint& endpoint, const std::string& path, const Json& body)
{
    std::string text;
    try {
        text = body.dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    // The snapshot is held for the call: a test may change the environment
    // meanwhile, and what it held must stay alive.
    const std::shared_ptr<const Environment> env = environment();
    const Result<std::string> reply = env->service_transport ? env->service_transport(path, text, endpoint.timeout)
                                                             : http_post_json(endpoint, path, text);
    if (!reply) return fail(reply.error());
    return parse_service_reply(*reply);
}

}  // namespace

Result<Json> post_service_request(const std::string& path, const Json& body)
{
    return post_to(service_endpoint(), path, body);
}

Result<Json> parse_service_reply(const std::string& reply_body)
{
    Result<Json> parsed = parse_json(reply_body);
    if (!parsed) return fail("投稿服务的答复无法读取：" + parsed.error());
    return parsed;
}

std::optional<bool> reply_code_is_200(const Json& reply)
{
    if (!reply.is_object() || !reply.contains("code")) return std::nullopt;
    const Json& code = reply["code"];
    return code.is_number() && code == 200;
}

std::optional<std::string> reply_msg(const Json& reply)
{
    if (!reply.is_object() || !reply.contains("msg")) return std::nullopt;
    return json_text(reply["msg"]);
}

ServiceAnswer read_reply_envelope(Result<Json> result)
{
    if (!result) return {ServiceAnswerKind::Failed, {}, result.error()};
    const std::optional<bool> success = reply_code_is_200(*result);
    if (!success) return {ServiceAnswerKind::Failed, {}, "the reply has no code"};
    if (*success) return {ServiceAnswerKind::Success, std::move(*result), {}};
    const std::optional<std::string> msg = reply_msg(*result);
    if (!msg) return {ServiceAnswerKind::Failed, {}, "the refusal has no msg"};
    return {ServiceAnswerKind::Refused, {}, *msg};
}

ServiceAnswer ask_service(const std::string& path, const Json& body)
{
    return read_reply_envelope(post_service_request(path, body));
}

ServiceAnswer ask_service(const std::string& path, const Json& body, std::chrono::milliseconds timeout)
{
    ServiceEndpoint endpoint = service_endpoint();
    // A time-out of 0 would be none at all to libcurl.
    endpoint.timeout = std::max(std::chrono::milliseconds(1), std::min(timeout, endpoint.timeout));
    return read_reply_envelope(post_to(endpoint, path, body));
}

ServiceAnswer read_service_reply(const std::string& reply_body)
{
    return read_reply_envelope(parse_service_reply(reply_body));
}
