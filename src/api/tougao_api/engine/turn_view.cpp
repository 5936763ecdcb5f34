#include "api/tougao_api/engine/turn_view.h"

#include <algorithm>
#include <stdexcept>

#include "api/tougao_api/run/run_state.h"
#include "config/environment.h"
#include "utils/json_text.h"

TurnView read_turn_view()
{
    SharedRunState& state = tougao_run_state();
    std::lock_guard lock(state.mutex);
    RunState& run = state.fields;
    if (!run.progress) run.progress = std::make_shared<RunProgress>();
    return {run.main_self,    run.user_plan,        run.user_plan_channels,   run.day_limit, run.progress, run.cid,
            run.tougao_email, run.tougao_email_key, run.tougao_plan_file_path};
}

PlannedMail plan_of(const TurnView& view)
{
    return PlannedMail{.planid = view.user_plan.at("id"), .works_name = json_text(view.user_plan.at("works_name"))};
}

std::string text_or_empty(const Json& record, const char* member)
{
    const Json& value = record.at(member);
    return value.is_null() ? std::string() : json_text(value);
}

Json first_channel(const TurnView& view)
{
    std::lock_guard lock(tougao_run_state().mutex);
    if (!view.channels || !view.channels->is_array() || view.channels->empty()) return nullptr;
    return view.channels->at(0);
}

void drop_first_channel(const TurnView& view)
{
    std::lock_guard lock(tougao_run_state().mutex);
    if (view.channels && view.channels->is_array() && !view.channels->empty()) {
        view.channels->erase(view.channels->begin());
    }
}

void move_first_channel_to_end(const TurnView& view)
{
    std::lock_guard lock(tougao_run_state().mutex);
    if (view.channels && view.channels->is_array() && view.channels->size() > 1) {
        Json first = std::move(view.channels->at(0));
        view.channels->erase(view.channels->begin());
        view.channels->push_back(std::move(first));
    }
}

namespace {

// The key a put-off channel is known by; the empty text for a channel
// without a usable id, which is never put off.
std::string channel_key(const Json& channel)
{
    if (!channel.is_object()) return {};
    const auto id = channel.find("id");
    if (id == channel.end() || id->is_null()) return {};
    try {
        return id_text(*id);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

std::optional<TougaoTime> bring_due_channel_first(const TurnView& view, TougaoTime now)
{
    std::lock_guard lock(tougao_run_state().mutex);
    if (!view.channels || !view.channels->is_array() || view.channels->empty()) return std::nullopt;
    Json& channels = *view.channels;
    auto& deferred = view.progress->deferred_channels;
    std::optional<TougaoTime> earliest;
    for (size_t index = 0; index < channels.size(); ++index) {
        const auto put_off = deferred.find(channel_key(channels[index]));
        if (put_off != deferred.end()) {
            // A clock stepped back never makes the wait longer than it was.
            TougaoTime& not_before = put_off->second.not_before;
            not_before = std::min(not_before, now + kEditorLaterWait);
            if (now < not_before) {
                earliest = earliest ? std::min(*earliest, not_before) : not_before;
                continue;
            }
        }
        std::rotate(channels.begin(), channels.begin() + static_cast<std::ptrdiff_t>(index), channels.end());
        return std::nullopt;
    }
    return earliest;
}

void count_the_mail(const TurnView& view)
{
    // The mail is dated by the tick that sent it, and by that tick plus the
    // longest a mail may take: it went out somewhere in between.
    const std::chrono::nanoseconds span = environment()->smtp_deadlines.send_email;
    std::optional<ClockReading> tick;
    {
        std::lock_guard lock(tougao_run_state().mutex);
        tick = view.progress->due_tick;
    }
    // A turn that no gate let through (a test's) reads the clocks itself.
    const ClockReading now = tick ? *tick : read_clocks();
    std::lock_guard lock(tougao_run_state().mutex);
    if (!view.day_limit) throw std::runtime_error("the run has no day_limit");
    Json& day_limit = *view.day_limit;
    Json plan_day = count_plus_one(day_limit.at("plan_day_tougaos"));
    Json email_day = count_plus_one(day_limit.at("email_day_tougaos"));
    // The mail is dated as it goes out; the gate's next tick counts by date.
    DayBook& book = view.progress->day_book;
    if (!book.open) open_day_book(book, day_limit, now);
    note_mail(book, now, span);
    day_limit["plan_day_tougaos"] = std::move(plan_day);
    day_limit["email_day_tougaos"] = std::move(email_day);
}

bool countable(const TurnView& view)
{
    std::lock_guard lock(tougao_run_state().mutex);
    if (!view.day_limit) return false;
    try {
        (void)count_plus_one(view.day_limit->at("plan_day_tougaos"));
        (void)count_plus_one(view.day_limit->at("email_day_tougaos"));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void tally(const TurnView& view, int RunTally::*count)
{
    std::lock_guard lock(tougao_run_state().mutex);
    ++(view.progress->tally.*count);
}
