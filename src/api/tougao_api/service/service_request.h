// One request to the service: the JSON body out, the reply envelope back.
//
// Every reply has `code` (the number 200 means success; anything else,
// the text "200" included, is a refusal), `msg` (the reason of a refusal)
// and `data`. A failure is a transport failure, an HTTP status of 400 or
// above, a body that is not JSON, or a member the client reads that is
// missing.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "utils/json.h"
#include "utils/result.h"

// POSTs `body` to service_endpoint().base_url + path and parses the reply:
// the reply, or why there is none.
Result<Json> post_service_request(const std::string& path, const Json& body);

// The body of a reply that arrived, read as JSON; the second half of
// post_service_request.
Result<Json> parse_service_reply(const std::string& reply_body);

// True when the reply's `code` is the number 200, false for any other value;
// nothing when the reply has no `code`.
std::optional<bool> reply_code_is_200(const Json& reply);

// The reply's `msg` as text; nothing when it has none.
std::optional<std::string> reply_msg(const Json& reply);

enum class ServiceAnswerKind { Success, Refused, Failed };

struct ServiceAnswer {
    ServiceAnswerKind kind = ServiceAnswerKind::Failed;
    Json reply;           // Success: the whole reply (its `data` is the caller's to read)
    std::string message;  // Refused: the service's `msg`; Failed: the failure's text
};

// The envelope of a reply, or the failure that came instead of one.
ServiceAnswer read_reply_envelope(Result<Json> result);

// post_service_request and the envelope in one step, for the usual caller.
ServiceAnswer ask_service(const std::string& path, const Json& body);
// The same within `timeout`, or the endpoint's own time-out when that is shorter.
ServiceAnswer ask_service(const std::string& path, const Json& body, std::chrono::milliseconds timeout);

// What ask_service answers when the service sends `reply_body` with an HTTP
// status below 400. The reading is kept apart from the transport so that
// it can be checked on bytes alone.
ServiceAnswer read_service_reply(const std::string& reply_body);
