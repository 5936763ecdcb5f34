// What one submission turn works with: the run as it stood when the turn
// began, and the few changes a turn makes to it. The channel list, the
// day-limit record and the progress are the run's own, so a worker that is
// still ending after a new start changes its own run, never the new one.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "api/tougao_api/run/run_progress.h"
#include "api/tougao_api/run/tougao_host.h"
#include "utils/json.h"

struct TurnView {
    std::shared_ptr<TougaoHost> host;
    Json user_plan;
    std::shared_ptr<Json> channels;
    std::shared_ptr<Json> day_limit;
    std::shared_ptr<RunProgress> progress;
    std::string cid;
    std::string tougao_email;
    std::string tougao_email_key;
    std::string tougao_plan_file_path;
};

// The run state as the turn begins; a run written without its progress
// gets an empty one.
TurnView read_turn_view();

// The mail a turn is about to send to the first channel's editor.
struct PlannedMail {
    Json planid;
    std::string works_name;
    std::string email_title{};
    Json channelid{};
    std::string pingtai{};
    std::string bianji{};
    std::string bianji_email{};
    std::string letter{};  // the plan's letter with the editor's name filled in
    // "，平台：{pingtai}，编辑：{bianji}，邮箱：{bianji_email}", as every line of a channel ends
    std::string where{};
};

// The plan's part of a PlannedMail (id and work name), for lines that
// concern no channel. Throws for a plan record without them.
PlannedMail plan_of(const TurnView& view);

// Text of a member that may be null; a missing member is a fault of the record.
std::string text_or_empty(const Json& record, const char* member);

// The first channel still to handle; null when none is left.
Json first_channel(const TurnView& view);
void drop_first_channel(const TurnView& view);
// The first channel goes behind the others, to be handled after them.
void move_first_channel_to_end(const TurnView& view);
// Brings the first channel that is not put off (see RunProgress) to the head
// of the list; the put-off ones before it go behind the others, in their
// order. When every channel left is put off, nothing moves and the answer is
// the earliest time one of them may be tried; otherwise nothing.
std::optional<TougaoTime> bring_due_channel_first(const TurnView& view, TougaoTime now);

// Adds one to both day counters; throws, changing nothing, when either
// cannot take one more.
void count_the_mail(const TurnView& view);
// Whether both day counters can take one more mail.
bool countable(const TurnView& view);

// Adds one to a count of the run's tally.
void tally(const TurnView& view, int RunTally::*count);
