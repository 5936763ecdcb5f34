// The run-start reply as the start reads it: the envelope, then the plan,
// the channels and the day counters of an accepted start, the work's title
// for the start lines, and what the turn takes from each channel (the skip
// test and the letter with the editor's name filled in, in one pass).
//
// Properties: the reading never throws anything but a standard exception
// (which the start turns into its failure line); an accepted start hands on
// exactly the reply's `plans`, `xz_channels` and `day_limit`, and fails when
// one is missing; a channel is skipped exactly when its `shougao_status` is
// the number 0 or 2; the filled letter has the length that replacing each
// placeholder of the letter once implies, and stays UTF-8, or there is none
// exactly when that length passes the letter's limit.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "api/tougao_api/engine/letter.h"
#include "api/tougao_api/engine/run_start.h"
#include "api/tougao_api/engine/submission_turn.h"
#include "api/tougao_api/service/service_request.h"
#include "support/fuzz_check.h"
#include "utils/json_text.h"

namespace {

const std::string kPlaceholder = "{{AI会补全昵称}}";

size_t count_of(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

void check_channel(const Json& channel, const std::string& email_val)
{
    const bool skipped = stopped_taking_manuscripts(channel);
    const bool stopped_status = channel.is_object() && channel.contains("shougao_status") &&
                                channel["shougao_status"].is_number() &&
                                (channel["shougao_status"] == 0 || channel["shougao_status"] == 2);
    FUZZ_CHECK(skipped == stopped_status, "skip test disagrees with shougao_status: " + json_compact(channel));

    if (!channel.is_object() || !channel.contains("bianji") || !channel["bianji"].is_string()) return;
    const std::string bianji = channel["bianji"].get<std::string>();
    const std::optional<std::string> letter = fill_letter(email_val, bianji);
    const size_t holes = count_of(email_val, kPlaceholder);
    const size_t implied = email_val.size() - holes * kPlaceholder.size() + holes * bianji.size();
    FUZZ_CHECK(letter.has_value() == (implied <= kMaxLetterBytes), "the letter's limit was not kept");
    if (!letter) return;
    FUZZ_CHECK(letter->size() == implied, "the letter's length is not what the fill implies");
    if (holes == 0) FUZZ_CHECK(*letter == email_val, "a letter without placeholder changed");
    FUZZ_CHECK(is_utf8(*letter), "the letter is not UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    quiet_diagnostic_log();
    const std::string body(reinterpret_cast<const char*>(data), size);
    const ServiceAnswer answer = read_service_reply(body);
    if (answer.kind == ServiceAnswerKind::Refused) {
        FUZZ_CHECK(is_utf8("开始投稿失败: " + answer.message), "the refusal line is not UTF-8");
        return 0;
    }
    if (answer.kind != ServiceAnswerKind::Success) return 0;

    const Json& reply = answer.reply;
    const Json* reply_data = reply.contains("data") ? &reply["data"] : nullptr;
    const bool complete = reply_data != nullptr && reply_data->is_object() && reply_data->contains("plans") &&
                          reply_data->contains("xz_channels") && reply_data->contains("day_limit");
    AcceptedRun run;
    try {
        run = read_accepted_run(reply);
    } catch (const std::exception&) {
        FUZZ_CHECK(!complete, "a complete start reply was refused: " + shown(body));
        return 0;
    }
    FUZZ_CHECK(complete, "a start reply without all three parts was taken: " + shown(body));
    FUZZ_CHECK(run.user_plan == (*reply_data)["plans"], "the plan record changed on the way");
    FUZZ_CHECK(run.channels == (*reply_data)["xz_channels"], "the channel list changed on the way");
    FUZZ_CHECK(run.day_limit == (*reply_data)["day_limit"], "the day counters changed on the way");

    // The first start line names the work; a plan without a title fails the
    // start after the worker began, with a standard exception.
    std::string works_name;
    try {
        works_name = json_text(run.user_plan.at("works_name"));
    } catch (const std::exception&) {
        return 0;
    }
    FUZZ_CHECK(is_utf8(works_name), "the work's title is not UTF-8");

    std::string email_val;
    if (run.user_plan.is_object() && run.user_plan.contains("email_val") && run.user_plan["email_val"].is_string()) {
        email_val = run.user_plan["email_val"].get<std::string>();
    }
    if (run.channels.is_array()) {
        for (const Json& channel : run.channels) check_channel(channel, email_val);
    }
    return 0;
}
