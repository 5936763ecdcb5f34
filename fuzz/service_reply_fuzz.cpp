// The service's reply envelope as the client reads it from the bytes of a
// reply body, and what the plan-status and send-record callers make of it.
//
// Properties: the reading never throws; it answers success only for an
// object whose `code` is the number 200, a refusal only with the reply's
// `msg` as its message (valid UTF-8, since it reaches a message box), and a
// failure with a reason; the status and record callers keep that outcome.
#include <cstddef>
#include <cstdint>
#include <string>

#include "api/tougao_api/engine/stop_sold.h"
#include "api/tougao_api/records/send_record_outbox.h"
#include "api/tougao_api/service/service_request.h"
#include "support/fuzz_check.h"
#include "utils/json_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    quiet_diagnostic_log();
    const std::string body(reinterpret_cast<const char*>(data), size);
    const ServiceAnswer answer = read_service_reply(body);

    // The reply as an independent reader sees it (no exceptions). The JSON
    // reader alone would take a NUL byte for the end of the text.
    const Json parsed =
        body.find('\0') == std::string::npos ? Json::parse(body, nullptr, false) : Json(Json::value_t::discarded);
    const bool is_json = !parsed.is_discarded();
    const bool has_code = is_json && parsed.is_object() && parsed.contains("code");
    const bool code_200 = has_code && parsed["code"].is_number() && parsed["code"] == 200;
    const bool has_msg = is_json && parsed.is_object() && parsed.contains("msg");

    switch (answer.kind) {
    case ServiceAnswerKind::Success:
        FUZZ_CHECK(code_200, "success without the number 200 as code: " + shown(body));
        FUZZ_CHECK(answer.reply == parsed, "the reply handed on is not the reply received");
        break;
    case ServiceAnswerKind::Refused:
        FUZZ_CHECK(has_code && !code_200 && has_msg, "refusal of a reply that is none: " + shown(body));
        FUZZ_CHECK(answer.message == json_text(parsed["msg"]), "the refusal's message is not the reply's msg");
        FUZZ_CHECK(is_utf8(answer.message), "the refusal's message is not UTF-8: " + shown(answer.message));
        break;
    case ServiceAnswerKind::Failed:
        // A well-formed envelope fails only when the reader refuses the
        // reply as a whole (a limit on its size or nesting, say) and says so.
        FUZZ_CHECK(!answer.message.empty(), "a failure without a reason: " + shown(body));
        break;
    default: FUZZ_CHECK(false, "an outcome the reading does not name");
    }
    if (!is_json) FUZZ_CHECK(answer.kind == ServiceAnswerKind::Failed, "a body that is not JSON was accepted");
    if (is_json && !has_code) FUZZ_CHECK(answer.kind == ServiceAnswerKind::Failed, "a reply without code was taken");

    const PlanStatusResult status = read_plan_status_answer(answer);
    FUZZ_CHECK(status.kind == answer.kind, "the status caller changed the outcome");
    if (answer.kind == ServiceAnswerKind::Success) {
        FUZZ_CHECK(status.message == "成功", "the status caller's success is not 成功");
    } else {
        FUZZ_CHECK(status.message == answer.message, "the status caller changed the message");
    }

    const RecordPost post = read_send_record_answer(answer);
    switch (answer.kind) {
    case ServiceAnswerKind::Success: FUZZ_CHECK(post.kind == RecordPostKind::Accepted, "success not accepted"); break;
    case ServiceAnswerKind::Refused:
        FUZZ_CHECK(post.kind == RecordPostKind::Refused && post.message == answer.message, "refusal not kept");
        break;
    case ServiceAnswerKind::Failed:
        // Only a failure keeps the record in the outbox for another post.
        FUZZ_CHECK(post.kind == RecordPostKind::Failed && post.message == answer.message, "failure not kept");
        break;
    }
    return 0;
}
