/*
 * Plays one seeded history of a plan of mails through the real engine and judges the outcome.
 * run_history builds a History, which hooks its clock, mail provider, service and fault injection
 * into a ScopedEnvironment, starts a run and then drives the worker tick by tick. The World is the
 * shared state: the hooks, SimLog and SimHost change it from inside the engine's calls, and the
 * checks compare it with the ledger on disk. The draws come from seeded generators, so a new draw
 * in the middle shifts those after it. prepare_simulation_process comes first, since set_up
 * empties the data directory.
 */
#include "simulation.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/tougao_api/engine/process_state.h"
#include "api/tougao_api/engine/run_start.h"
#include "api/tougao_api/engine/stop_sold.h"
#include "api/tougao_api/engine/worker.h"
#include "api/tougao_api/run/run_state.h"
#include "api/tougao_api/run/tougao_host.h"
#include "api/tougao_api/run/turn_checkpoints.h"
#include "api/tougao_api/service/request_bodies.h"
#include "config/environment.h"
#include "extension/logger.h"
#include "services/tougao_service/plan_file_registry.h"
#include "sim_provider.h"
#include "sim_world.h"
#include "support/mail_records_on_disk.h"
#include "utils/fileUtils/app_dirs_manager.h"
#include "utils/fileUtils/atomic_file.h"
#include "utils/json_parse.h"
#include "utils/json_text.h"
#include "utils/sendEmail/send_email.h"

namespace fs = std::filesystem;

// ---- names ------------------------------------------------------------------

const char* stage_name(Stage stage)
{
    switch (stage) {
    case Stage::Greeting: return "Greeting";
    case Stage::Ehlo: return "Ehlo";
    case Stage::Auth: return "Auth";
    case Stage::MailFrom: return "MailFrom";
    case Stage::RcptTo: return "RcptTo";
    case Stage::Data: return "Data";
    case Stage::FinalDot: return "FinalDot";
    case Stage::Quit: return "Quit";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // that warns of unhandled enumerators can point at a stage added later.
    return "?";
}

const char* fault_name(FaultKind kind)
{
    switch (kind) {
    case FaultKind::None: return "none";
    case FaultKind::Reset: return "reset";
    case FaultKind::Silence: return "silence";
    case FaultKind::Close: return "close";
    case FaultKind::OddCode: return "odd_code";
    case FaultKind::Temporary: return "temporary";
    case FaultKind::Refusal: return "refusal";
    case FaultKind::CloseAfterStoring: return "close_after_storing";
    case FaultKind::SlowVerdict: return "slow_verdict";
    }
    return "?";
}

// ---- the world --------------------------------------------------------------

World::World(std::uint64_t seed, const SimulationOptions& options_in) : rng(seed), options(options_in)
{
    // set_up derives its second generator from this seed too, so it must be in place before a
    // history is set up.
    result.seed = seed;
}

// Changes the zone in both places that hold it: zone_hours for the day arithmetic here, and TZ for
// local time from the C library, which the whole process shares. They must change together, or the
// two would disagree on where a day ends. Eight hours gives "SIM-8", because POSIX writes zones
// east of UTC with a minus.
void World::set_zone(int hours)
{
    zone_hours = hours;
    // POSIX zones need no zone files: "CST-8" is eight hours east of UTC.
    const std::string tz = "SIM" + std::string(hours >= 0 ? "-" : "+") + std::to_string(std::abs(hours));
    ::setenv("TZ", tz.c_str(), 1);
    ::tzset();
}

void World::note_clock()
{
    // Exactly 48 h off is still within the rule. The value stored is the true local day number,
    // made by the same arithmetic as local_day, so check_day_limits can look it up by its own key.
    if (std::llabs(skew) > 48 * 3600LL) far_off_days.insert((true_utc + zone_hours * 3600LL) / 86400);
}

std::string World::now_text() const
{
    // The instant is moved by the zone and then broken down as UTC, so the text does not depend on
    // TZ. It shows the true time, not the machine's skewed one.
    const std::time_t t = static_cast<std::time_t>(true_utc + zone_hours * 3600LL);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%m-%d %H:%M:%S", &tm);
    return text;
}

namespace {

// Numbers local dates as whole days since 1970. 1767225600 in zone 8 gives day 20454, and 57600
// seconds later, at 16:00 UTC, local midnight has come and the result is 20455.
long long local_day(long long utc, int zone_hours) { return (utc + zone_hours * 3600LL) / 86400; }

}  // namespace

// Each mail is dated in the zone kept with it and the asked instant in the zone passed in, so a
// later change of zone does not move old mails to another date.
int World::stored_on(long long utc, int zone) const
{
    int count = 0;
    for (const StoredMail& mail : store) count += local_day(mail.true_utc, mail.zone_hours) == local_day(utc, zone);
    return count;
}

// Where two channels share an address this gives the one listed first, so code that must tell
// channels apart searches by id instead. An unknown address gives nullptr.
Editor* World::editor_by_address(const std::string& address)
{
    for (Editor& editor : editors)
        if (editor.address == address) return &editor;
    return nullptr;
}

void World::event(const std::string& what)
{
    // The same line tick after tick (a wait, a limit reached) is one line
    // with its count.
    if (!result.trace.empty() && what == last_event) {
        // The joined line keeps the time and state of its first occurrence. The third equal event
        // in a row brings the count to 2 and the line to "(x3)". When no count is there yet, rfind
        // gives npos and substr keeps the whole line.
        ++last_event_repeats;
        std::string& line = result.trace.back();
        line = line.substr(0, line.rfind("  (x")) + "  (x" + std::to_string(last_event_repeats + 1) + ")";
        return;
    }
    last_event = what;
    last_event_repeats = 0;
    std::string state;
    {
        // The channels and the day limits belong to the engine's shared state, so they are read
        // under its lock, which is released before the trace is touched.
        SharedRunState& run = tougao_run_state();
        std::lock_guard lock(run.mutex);
        const auto& channels = run.fields.user_plan_channels;
        state = "left=" + std::to_string(channels && channels->is_array() ? channels->size() : 0);
        const auto& day = run.fields.day_limit;
        if (day && day->is_object() && day->contains("plan_day_tougaos"))
            state += " today=" + json_compact((*day)["plan_day_tougaos"]) + "/" +
                     json_compact(day->value("email_day_tougaos", Json()));
    }
    // A line reads like "01-05 08:00:00 (skew -26280h)  clock three years behind  [left=4
    // today=1/1 stored=1]". The skew is in whole hours and is left out when the clock is right.
    result.trace.push_back(now_text() + (skew != 0 ? " (skew " + std::to_string(skew / 3600) + "h)" : "") + "  " +
                           what + "  [" + state + " stored=" + std::to_string(store.size()) + (dead ? " dead" : "") +
                           "]");
    // Without a full trace only the latest lines are kept: the 401st line drops the oldest 100.
    // Erasing in blocks avoids moving the whole vector for each new line.
    if (!options.trace && result.trace.size() > 400)
        result.trace.erase(result.trace.begin(), result.trace.begin() + 100);
}

void World::violation(const std::string& invariant, const std::string& text)
{
    // The event comes before the search for duplicates, so the trace shows when a breach was seen
    // again, while the result lists each pair of invariant and text once. check_day_limits needs
    // this, as it finds an old breach anew on later ticks.
    event("VIOLATION " + invariant + ": " + text);
    for (const Violation& v : result.violations)
        if (v.invariant == invariant && v.text == text) return;
    result.violations.push_back({invariant, text});
}

namespace {

// The plan file registry, the start values, the stop request and the service's plan record must
// all name the same plan, so they share this id.
constexpr int kPlanId = 57;
constexpr const char* kCid = "10001";
constexpr const char* kWorksName = "春天的故事";

std::string data_dir() { return app_file_manager.user_data_dir(); }

// A missing member and a value that is no object both give an empty text, so a caller needs only
// one test.
std::string member_text(const Json& object, const char* name)
{
    return object.is_object() && object.contains(name) ? json_text(object[name]) : std::string();
}

// ---- the service ------------------------------------------------------------

std::string reply_text(const Json& reply) { return json_compact(reply); }

Json plan_record()
{
    return {{"id", kPlanId},
            {"works_name", kWorksName},
            {"tougao_pl", 11},
            {"email_title", "春天的故事"},
            {"email_val", "<p>{{AI会补全昵称}}老师：您好！</p><p>附上拙作，请指正。</p>"},
            {"status", 1}};
}

// Answers one post of the engine. Faults 0 to 2 return before the path is looked at, so the
// request changes nothing at the service. Fault 3 is handled inside each path: for a plan status
// or a record the world has changed by then, and the client still hears of a time-out.
Result<std::string> service_answer(World& w, const std::string& path, const std::string& body)
{
    // A killed process reaches nobody. Returning before the draw also means that calls made while
    // the engine unwinds take nothing from the generator.
    if (w.dead) return fail("connection refused");
    const Result<Json> request = parse_json(body);
    if (!request) return fail("bad request");
    // The test of the time comes first, so no number is drawn once the fault period is over.
    // Within it, each of the four faults has a chance of 3% per request (0.12 / 4).
    const bool faulty = w.true_utc <= w.faults_end && w.rng.chance(0.12);
    const int fault = faulty ? static_cast<int>(w.rng.range(0, 3)) : -1;  // 0 500, 1 refusal, 2 time-out, 3 lost answer
    static const char* fault_names[] = {"answers 200", "HTTP 500", "refuses", "times out", "loses the answer"};
    w.event("service " + path + " " + json_compact(request->value("channelid", Json())) + ": " +
            fault_names[fault + 1]);
    if (fault == 0) {
        w.reach("service:500");
        return fail("HTTP 500");
    }
    if (fault == 1) {
        w.reach("service:refusal");
        return reply_text({{"code", 500}, {"msg", "系统繁忙"}});
    }
    if (fault == 2) {
        w.reach("service:timeout");
        // The wait passes on the true clock, so both the engine's wall clock and its elapsed clock
        // move by 15 seconds.
        w.advance(15);
        return fail("Timeout was reached");
    }
    if (path == kRunStartPath) {
        if (fault == 3) return fail("Timeout was reached");
        Json channels = Json::array();
        for (const Editor& editor : w.editors) {
            // A channel with a record is normally done and is not listed again. In the histories
            // with a lagging listing it is, and the ledger has to hold back the second mail.
            if (w.recorded.count(editor.id) && !w.lists_recorded_channels) continue;
            channels.push_back({{"id", editor.id},
                                {"pingtai", "起点"},
                                {"bianji", "编辑" + std::to_string(editor.id)},
                                {"shougao_status", editor.shougao_status},
                                {"email", editor.address}});
        }
        int today = 0;
        // The service counts by the true local date, in the zone in force
        // at each record (as I4 does).
        for (const auto& [id, when] : w.recorded)
            today += local_day(when, w.recorded_zone[id]) == local_day(w.true_utc, w.zone_hours);
        // Read by restart: only a plan the service believes to be running brings up the resume
        // question.
        w.plan_running = true;
        w.reach("service:run_start");
        // One count serves both limits, because the simulation has a single plan sending from a
        // single mailbox.
        return reply_text({{"code", 200},
                           {"msg", "success"},
                           {"data",
                            {{"plans", plan_record()},
                             {"xz_channels", channels},
                             {"day_limit",
                              {{"plan_day_tougaos", today},
                               {"plan_day_tougaos_limit", w.plan_limit},
                               {"email_day_tougaos", today},
                               {"email_day_tougaos_limit", w.email_limit}}}}}});
    }
    if (path == kPlanStatusPath) {
        // Done before the lost answer below, so the plan can be stopped at the service while the
        // client believes the request failed.
        if (member_text(*request, "status") == "0") w.plan_running = false;
        if (fault == 3) return fail("Timeout was reached");
        return reply_text({{"code", 200}, {"msg", "成功"}});
    }
    if (path == kSendRecordPath) {
        const Json channel = request->value("channelid", Json());
        // The id may come as a number or as text. Text that is no number gives 0, which matches no
        // editor since their ids start at 300, and the post then counts as a record without a
        // mail.
        const int id = channel.is_number() ? channel.get<int>() : std::atoi(json_text(channel).c_str());
        Editor* editor = nullptr;
        for (Editor& e : w.editors)
            if (e.id == id) editor = &e;
        bool stored = false;
        // Matched by address against what the provider holds, not against what the engine claims.
        // A mail stored through another channel with the same address therefore satisfies the
        // test.
        for (const StoredMail& mail : w.store) stored = stored || (editor && mail.rcpt == editor->address);
        if (!stored)
            w.violation("I2", "a record was posted for channel " + std::to_string(id) +
                                  ", whose mail the provider does not have");
        // The first post fixes the date, and a repeat does not move the record to another day.
        // This stands before the lost answer: the record then exists, but no answer has been
        // counted, so posting it again is allowed.
        if (!w.recorded.count(id)) {
            w.recorded[id] = w.true_utc;
            w.recorded_zone[id] = w.zone_hours;
        }
        if (fault == 3) {
            w.reach("service:lost_answer");
            return fail("Timeout was reached");
        }
        // Once, and once more for each kill or failed save in the span
        // between an answer and the removal of its outbox entry (a record
        // the outbox could not let go of is posted again: the lesser harm).
        if (++w.record_answers[id] > 1 + w.reposts_allowed[id])
            w.violation("I2", "the record of channel " + std::to_string(id) + " was answered " +
                                  std::to_string(w.record_answers[id]) + " times");
        // Until this set is cleared, each kill or failed save allows this channel one more
        // answered post. After one kill a second answer passes (2 > 1 + 1 is false), but a third
        // is a violation (3 > 2).
        w.answers_in_window.insert(id);
        w.reach("service:record");
        return reply_text({{"code", 200}, {"msg", "success"}});
    }
    return reply_text({{"code", 200}, {"msg", "success"}, {"data", Json::array()}});
}

// ---- the window, as the engine reaches it -----------------------------------

class SimLog : public ActivityLog {
public:
    explicit SimLog(World& w) : w_(w) {}
    void prepend_line(const std::string& line) override
    {
        if (w_.dead) return;
        // Without the wall-clock stamp of the line: the trace has its own,
        // simulated, and replays byte for byte.
        std::string text = line.substr(0, line.size() > 2 ? line.size() - 2 : 0);
        // The stamp is 19 characters followed by " - ", so 22 are cut. A line without that pattern
        // stays whole.
        if (text.size() > 22 && text.compare(19, 3, " - ") == 0) text.erase(0, 22);
        // The data home has the process id in its name. Left in the text, it would make two runs
        // of one seed differ.
        const char* home = std::getenv("XDG_DATA_HOME");
        if (const auto at = home ? text.find(home) : std::string::npos; at != std::string::npos)
            text.replace(at, std::string(home).size(), "<data home>");
        w_.event("log: " + text);
        // This line ends the loop, and final_checks then demands that no editor is still waiting.
        if (line.find("投稿已经完成") != std::string::npos) w_.completed = true;
        // Judged once the tick's session has ended and counted.
        if (line.find("连续") != std::string::npos) w_.streak_line_seen = true;
    }

private:
    World& w_;
};

class SimHost : public TougaoHost {
public:
    explicit SimHost(World& w) : w_(w), log_(w) {}
    ActivityLog* log_path() override { return &log_; }
    std::optional<FormValues> get_input_val(bool) override { return form(); }
    bool decrement_column_value(const Json&) override { return true; }
    // Only queued, because the call comes from inside the engine. run_host_actions carries the
    // stop out once the engine's call has returned.
    void click_stop_tougao(const Json&) override
    {
        if (!w_.dead) w_.pending_host_actions.push_back("stop");
    }
    void on_submit_button_click(bool) override {}
    void show_warning_box(const std::string& title, const std::string& text) override
    {
        if (w_.dead) return;
        // final_checks reads this count: a data file kept aside while it is still 0 means that the
        // author was never told.
        ++w_.warnings;
        w_.event("box " + title + ": " + text.substr(0, 120));
    }
    void pause_for_author(const Json&, const std::string& text) override
    {
        if (w_.dead) return;
        w_.event("pause for author: " + text.substr(0, 160));
        w_.paused_for_author = true;
        w_.pending_host_actions.push_back("stop");
    }
    void notify_author(const std::string&, const std::string& reason) override
    {
        if (!w_.dead) w_.event("notice: " + reason.substr(0, 80));
    }
    // Keeps the engine's callback instead of calling it at once. run_host_actions answers it
    // later, and restart discards it if the process is killed first. The question counts as a
    // warning too, since it tells the author of the damage.
    void ask_whether_to_go_on(const std::string& text, const std::function<void(bool go_on)>& answered) override
    {
        if (w_.dead) return;
        ++w_.warnings;
        ++w_.questions;
        w_.event("question: " + text.substr(0, 160));
        w_.open_question = answered;
    }
    static FormValues form() { return {kCid, "author@qq.com", "abcdefghijklmnop"}; }

private:
    World& w_;
    SimLog log_;
};

// ---- one history ------------------------------------------------------------

std::set<int> channel_ids()
{
    // The channels still left in the engine's plan. The loop takes them before a tick and
    // after_tick takes them again, and the difference is what the engine let go of.
    std::set<int> ids;
    SharedRunState& run = tougao_run_state();
    std::lock_guard lock(run.mutex);
    const auto& channels = run.fields.user_plan_channels;
    // A missing list reads as an empty one, so after_tick then takes every channel it knew before
    // as gone.
    if (!channels || !channels->is_array()) return ids;
    for (const Json& channel : *channels)
        if (channel.contains("id") && channel["id"].is_number()) ids.insert(channel["id"].get<int>());
    return ids;
}

// The ledger's entries as the disk holds them: the list and its journal.
std::map<std::string, std::string> ledger_states()
{
    std::map<std::string, std::string> states;
    const ReleasedReading read = read_as_released(fs::path(data_dir()));
    // A damaged ledger gives no states at all, so to the callers it looks the same as an empty
    // one.
    if (read.ledger_damaged) return states;
    for (const Json& entry : read.ledger)
        if (entry.is_object()) {
            // By address, and by channel: an entry made from an outbox record
            // after a damaged ledger knows the channel only.
            const std::string address = member_text(entry, "bianji_email");
            // Two entries with the same address share one key, and the state of the later one
            // stands.
            if (!address.empty()) states[address] = member_text(entry, "state");
            const std::string channel = member_text(entry, "channelid");
            if (!channel.empty()) states["channel:" + channel] = member_text(entry, "state");
        }
    return states;
}

// Carries one history from an empty disk to its final checks. The engine acts only inside calls
// made from here, so simulated time moves on between ticks and in the waits the simulation adds,
// never by itself. A kill does not end the real process: it sets World::dead, and restart later
// builds the engine's state anew from the disk.
class History {
public:
    History(std::uint64_t seed, const SimulationOptions& options)
        : w_(seed, options), host_(std::make_shared<SimHost>(w_))
    {
    }

    HistoryResult run()
    {
        set_up();
        // The hooks hold a pointer to this History and read the world when they are called, so a
        // changed skew or zone takes effect at once. The scope must not outlive the object, and it
        // ends with this function.
        ScopedEnvironment scope([this](Environment& e) {
            e.clock = [this] {
                return std::chrono::system_clock::time_point(std::chrono::seconds(w_.engine_seconds()));
            };
            // The time really passed does not follow a step of the clock.
            e.elapsed_clock = [this] { return std::chrono::nanoseconds(std::chrono::seconds(w_.true_utc)); };
            e.smtp_transport = [this] { return make_provider_session(w_); };
            e.service_transport = [this](const std::string& path, const std::string& body, std::chrono::milliseconds) {
                return service_answer(w_, path, body);
            };
            e.smtp_route = SmtpRoute{"smtp.qq.com", 465, "", std::chrono::seconds(30)};
            e.app_env = "prod";
            // The loop below calls the tick itself, so each tick happens at a chosen simulated
            // time and its outcome can be inspected before the next.
            e.driven_worker_ticks = true;
            e.turn_checkpoint = [this](TurnCheckpoint point) { checkpoint(point); };
            e.save_fault = [this](SaveStep step) { return save_fault(step); };
        });
        update_plan_file_path(nullptr, kPlanId, work_file_);
        start_road("start");
        loop();
        final_checks();
        w_.result.simulated_seconds = static_cast<double>(w_.true_utc - start_utc_);
        // The result is a member, so it is moved out explicitly. It is empty afterwards, and run
        // can serve only once per History.
        return std::move(w_.result);
    }

private:
    void set_up()
    {
        // An earlier history in the same process leaves state in memory as well as on disk, and
        // both must go before the new one begins.
        reset_process_state();
        std::error_code ec;
        fs::remove_all(data_dir(), ec);
        fs::create_directories(data_dir(), ec);
        // Beside the data directory and not in it, so the scans of the data files never meet the
        // work file.
        work_file_ = (fs::path(data_dir()).parent_path() / "work.docx").string();
        std::ofstream(work_file_) << std::string(2048, 'w');
        w_.set_zone(8);
        start_utc_ = 1767225600LL + w_.rng.range(0, 300) * 86400 + w_.rng.range(0, 86399);  // 2026
        w_.true_utc = start_utc_;
        // New faults may come for 1 to 6 days, followed by 25 quiet ones. Even nine editors at one
        // mail a day need only nine days, so an editor still waiting at the end points to a run
        // that stopped making progress.
        w_.faults_end = start_utc_ + w_.rng.range(1, 6) * 86400;
        w_.history_end = w_.faults_end + 25 * 86400;
        w_.qq = w_.rng.chance(0.5);
        w_.plan_limit = static_cast<int>(w_.rng.range(1, 8));
        w_.email_limit = static_cast<int>(w_.rng.range(1, 8));
        // Either a cap of 1 to 4 that can be tighter than both limits, or 50, which never binds
        // because the limits go up to 8.
        w_.daily_cap = w_.rng.chance(0.3) ? static_cast<int>(w_.rng.range(1, 4)) : 50;
        const int count = static_cast<int>(w_.rng.range(2, 9));
        for (int i = 0; i < count; ++i) {
            Editor editor;
            editor.id = 300 + i;
            editor.address = "editor" + std::to_string(i) + (w_.rng.chance(0.5) ? "@qq.com" : "@163.com");
            editor.shougao_status = w_.rng.chance(0.1) ? 0 : 1;
            editor.address_refused = w_.rng.chance(0.1);
            w_.editors.push_back(editor);
        }
        // One editor listed under two channels of the plan with one address,
        // for a share of the histories: drawn from a source of its own, so
        // the other histories draw as before.
        Rng side(w_.result.seed ^ 0x9e3779b97f4a7c15ULL);
        // Drawn even when there are too few editors to share an address, so the draw after it does
        // not depend on their number.
        const bool shared_address = side.chance(0.2);
        // A service whose plan listing lags behind its records lists a
        // channel it has a record of: only the ledger keeps that editor from
        // a second mail and its record from a second post.
        w_.lists_recorded_channels = side.chance(0.1);
        if (w_.lists_recorded_channels) {
            w_.reach("world:lists_recorded_channels");
            w_.event("history: the service lists the channels it has records of");
        }
        if (count >= 3 && shared_address) {
            // The upper end leaves out the last editor, whose address is being replaced. With
            // three editors the source is index 0 or 1, never index 2 itself.
            const auto from = static_cast<std::size_t>(side.range(0, count - 2));
            w_.editors.back().address = w_.editors[from].address;
            w_.reach("world:shared_address");
            w_.event("history: channel " + std::to_string(w_.editors.back().id) + " shares the address of channel " +
                     std::to_string(w_.editors[from].id));
        }
        w_.event("history: " + std::to_string(count) + " editors, plan limit " + std::to_string(w_.plan_limit) +
                 ", mailbox limit " + std::to_string(w_.email_limit) + ", cap " + std::to_string(w_.daily_cap) +
                 (w_.qq ? ", QQ" : ", 163"));
    }

    void checkpoint(TurnCheckpoint point)
    {
        // Serves both as index into the names and as the number that faults arms, so the names
        // must stand in the order of the enumerators.
        const int index = static_cast<int>(point);
        static const char* names[] = {"MailInFlight", "MailRecorded", "RecordAnswered", "RecordSettled"};
        // Set and cleared before the test for a dead process, so the flag follows the engine's
        // position even after a kill. restart resets it.
        if (point == TurnCheckpoint::MailInFlight) w_.after_in_flight = true;
        if (point == TurnCheckpoint::MailRecorded) w_.after_in_flight = false;
        if (w_.dead) return;
        w_.reach(std::string("checkpoint:") + names[index]);
        if (w_.kill_at_checkpoint && *w_.kill_at_checkpoint == index) {
            w_.kill_at_checkpoint.reset();
            w_.reach(std::string("kill:") + names[index]);
            w_.event(std::string("process killed at ") + names[index]);
            // From here until restart the hooks act as if nothing were running: saves fail, the
            // service refuses, and the log and the window ignore what they are given. The engine's
            // code goes on for a while, but the disk stays as it was at the moment of the kill.
            w_.dead = true;
            ++w_.kills;
            w_.kill_or_failed_save();
        }
    }

    // Returns the errno a save step is to fail with, or 0 to let it go on. A dead process fails at
    // each step. Otherwise only Create and Write can fail, so the remaining steps of a save that
    // got past them are left alone.
    int save_fault(SaveStep step)
    {
        if (w_.dead) return EIO;
        if (step != SaveStep::Create && step != SaveStep::Write) return 0;
        // Counted at Create alone, so one save has one number although this hook sees several of
        // its steps.
        if (step == SaveStep::Create) ++w_.saves;
        if (w_.kill_at_save >= 0 && w_.saves >= w_.kill_at_save) {
            // Disarmed before anything else, so one armed kill strikes once and does not hit the
            // run after the restart as well.
            w_.kill_at_save = -1;
            w_.reach("kill:save");
            w_.event("process killed at a save");
            w_.dead = true;
            ++w_.kills;
            w_.kill_or_failed_save();
            return EIO;
        }
        // Stays armed until a save falls between MailInFlight and MailRecorded. That is the worst
        // moment to lose one: the server may have taken the mail, and the disk cannot say so.
        if (w_.disk_full_after_accept && w_.after_in_flight) {
            w_.disk_full_after_accept = false;
            w_.reach("fault:disk_full_after_accept");
            w_.event("the save after the server's acceptance fails: the disk is full");
            ++w_.failed_saves;
            w_.kill_or_failed_save();
            return ENOSPC;
        }
        if (w_.disk_full_saves > 0) {
            --w_.disk_full_saves;
            // Failures armed by number can fall into the same span by chance, so they are counted
            // there under the same name.
            w_.reach(w_.after_in_flight ? "fault:disk_full_after_accept" : "fault:disk_full");
            w_.event("a save fails: the disk is full");
            ++w_.failed_saves;
            w_.kill_or_failed_save();
            return ENOSPC;
        }
        return 0;
    }

    bool running()
    {
        SharedRunState& run = tougao_run_state();
        std::lock_guard lock(run.mutex);
        // The order matters: the stop event is looked at only when there is a task.
        return run.fields.task_thread && !run.fields.stop_event->is_raised();
    }

    // One start as the author makes it: the login check, then the engine's start, then the boxes
    // it raised. Both a first start and a resume after a kill come through here, and a refused
    // login only sets the time of the next attempt.
    void start_road(const std::string& road)
    {
        w_.event(road + " road");
        w_.answers_in_window.clear();
        // A run started while the clock is off dates its mails by that clock
        // from the start on: nothing the program can see tells it otherwise
        // (the service's answer carries no date), and a later step is
        // measured from that wrong start. I4 is not asked of the true dates
        // such a run spans.
        w_.run_clock_unseen = w_.skew != 0;
        if (w_.run_clock_unseen) w_.reach("start_with_clock_off");
        w_.paused_for_author = false;
        const FormValues form = SimHost::form();
        const Outcome login = check_smtp_connection(form.email, form.email_key);
        if (!login.ok) {
            w_.event("login check refused: " + login.message.substr(0, 100));
            w_.code_wrong = false;  // the author makes a new code
            w_.author_restart_at = w_.true_utc + w_.rng.range(1, 6) * 3600;
            return;
        }
        start_tougao_api(host_, StartValues{form, std::to_string(kPlanId), work_file_});
        // The start itself may have asked a question or queued a stop, and both must be dealt with
        // before running() can tell how it ended.
        run_host_actions();
        if (!running()) w_.author_restart_at = w_.true_utc + w_.rng.range(1, 4) * 3600;
        // A kill during the start leads to restart, which may call start_road again. The counter
        // bounds this recursion: after five restarts in a row the process stays dead, and the loop
        // takes up the restart.
        if (w_.dead && restarts_in_a_row_ < 5) {
            ++restarts_in_a_row_;
            restart();
        }
        restarts_in_a_row_ = 0;
    }

    // Plays the author once the engine has returned. It goes round until nothing is left, because
    // an answer or a stop can bring up the next box, and it gives up when the process dies on the
    // way.
    void run_host_actions()
    {
        while (!w_.pending_host_actions.empty() || w_.open_question) {
            if (w_.dead) return;
            if (w_.open_question) {
                // The author reads the box and answers it, at random.
                const auto answered = std::move(w_.open_question);
                // Cleared before the callback runs. The callback may raise a new question, which
                // clearing afterwards would throw away.
                w_.open_question = nullptr;
                const bool go_on = w_.rng.chance(0.7);
                // The last answer decides whether the plan counts as stopped by the author, while
                // going on once is remembered for good, because a second mail may come from it
                // much later.
                w_.stopped_after_damage = !go_on;
                w_.went_on_after_damage = w_.went_on_after_damage || go_on;
                w_.reach(go_on ? "damage_question:go_on" : "damage_question:stop");
                w_.event(std::string("the author answers the damage question: ") + (go_on ? "go on" : "stop"));
                answered(go_on);
                continue;
            }
            // However many stops were queued, one request is enough. The queue is emptied first,
            // so a stop queued during the request is seen on the next round.
            w_.pending_host_actions.clear();
            (void)stop_sold_tougao_api(PlanStatusValues{SimHost::form(), kPlanId, PlanStatusChange::Pause});
        }
    }

    // The order is part of the scenario. The dead flag goes first, or the hooks would refuse the
    // new start. Then the memory is reset, and the files are damaged only after that, while no
    // engine state exists, so the next start has to cope with the disk alone.
    void restart()
    {
        w_.event("restart from disk");
        w_.dead = false;
        w_.after_in_flight = false;
        w_.open_question = nullptr;  // the box went with the process
        w_.answers_in_window.clear();
        reset_process_state();
        damage_files();
        if (w_.plan_running) {
            w_.reach("resume_question");
            // In 85% of the cases the author resumes at once. Otherwise the plan still runs at the
            // service, and the next start comes 1 to 8 hours later.
            if (w_.rng.chance(0.85)) {
                start_road("resume");
                return;
            }
            w_.event("the author answers no to the resume question");
        }
        w_.author_restart_at = w_.true_utc + w_.rng.range(1, 8) * 3600;
    }

    void damage_files()
    {
        // With the service listing recorded channels, the ledger alone keeps
        // their editors from a second mail: it is not lost in those histories.
        if (w_.lists_recorded_channels) return;
        if (w_.true_utc > w_.faults_end || !w_.rng.chance(0.25)) return;
        const fs::path dir = data_dir();
        const std::vector<std::string> names{"pendingrecords.json", "sentledger.json"};
        const std::string name = w_.rng.pick(names);
        const fs::path file = dir / name;
        std::error_code ec;
        // Removes the ledger whichever name was picked. Within the fault period a restart thus
        // loses the ledger in 7.5% of the cases (0.25 * 0.3) and picks a file to cut in 17.5%.
        if (w_.rng.chance(0.3)) {
            fs::remove(dir / "sentledger.json", ec);
            note_lost_evidence();
            w_.reach("fault:ledger_removed");
            w_.event("sentledger.json removed between two starts");
            return;
        }
        if (!fs::exists(file, ec)) return;
        const auto size = fs::file_size(file, ec);
        // Cut to nothing or to half, so 1000 bytes become 0 or 500: an empty file and a text
        // broken off in the middle are different damage to the reader.
        fs::resize_file(file, w_.rng.chance(0.5) ? 0 : size / 2, ec);
        damaged_.insert(name);
        // Must come after the cut, since it looks for addresses in the bytes that are left.
        note_lost_evidence();
        w_.reach("fault:" + name + "_cut_short");
        w_.event(name + " cut short between two starts");
    }

    // The editors with a mail stored that nothing on disk or at the service
    // names any more: a kill left the mail in the ledger alone (in flight,
    // or sent before its outbox entry), and that ledger was just lost. Once
    // the author has been told and chose to go on, such an editor may be
    // mailed again: the program had no way to know of the first mail.
    void note_lost_evidence()
    {
        // The outbox as the program reads it: its file's entries with the
        // changes the ledger's journal holds (one the journal took out may
        // still stand in the file, where a kill stopped its rewrite).
        const std::string outbox = outbox_as_read_now(fs::path(data_dir())).dump();
        // Nothing left that shows mails went out: the program starts afresh,
        // and asks nobody.
        bool silent = true;
        for (const auto& entry : fs::directory_iterator(data_dir())) {
            const std::string name = entry.path().filename().string();
            if (name == "sentledger.json" || name == "pendingrecords.json" || name == "sentledger.journal" ||
                name.rfind("sentledger.json.damaged", 0) == 0)
                silent = false;
        }
        // The bytes are searched as plain text and not parsed, because a half file can still hold
        // an address. A file that is missing adds nothing.
        std::string bytes;
        for (const char* name : {"sentledger.json", "sentledger.journal"}) {
            std::ifstream in(fs::path(data_dir()) / name);
            std::stringstream read;
            read << in.rdbuf();
            bytes += read.str();
        }
        for (const auto& entry : fs::directory_iterator(data_dir())) {
            if (entry.path().filename().string().rfind("sentledger.json.damaged", 0) != 0) continue;
            std::ifstream in(entry.path());
            std::stringstream read;
            read << in.rdbuf();
            bytes += read.str();
        }
        for (const Editor& editor : w_.editors) {
            bool stored = false;
            for (const StoredMail& mail : w_.store) stored = stored || mail.rcpt == editor.address;
            // The outbox names a mail by its channel.
            const bool in_outbox = outbox.find("\"channelid\":" + std::to_string(editor.id)) != std::string::npos ||
                                   outbox.find("\"channelid\": " + std::to_string(editor.id)) != std::string::npos;
            // One trace is enough to keep the mail known: a record at the service, an outbox entry
            // or the address in the ledger's bytes. The search for the id cannot confuse channels,
            // since the ids run from 300 to at most 308 and none is the beginning of another.
            if (!stored || w_.recorded.count(editor.id) || in_outbox || bytes.find(editor.address) != std::string::npos)
                continue;
            if (silent) w_.lost_silently.insert(editor.address);
            for (StoredMail& mail : w_.store) mail.lost = mail.lost || mail.rcpt == editor.address;
            // The set makes the event appear once per address, although the whole check runs again
            // after each damage.
            if (w_.lost_evidence.insert(editor.address).second) {
                w_.reach("lost_evidence");
                w_.event("nothing names the mail to " + editor.address + " any more");
            }
        }
    }

    // Brings at most one new fault per tick, with a chance of 4% and seven kinds equally likely.
    // Clock, zone and code change at once, while kills and full disks are only armed here and
    // strike from checkpoint or save_fault, possibly after the fault period has ended.
    void faults()
    {
        // The author puts a clock years off right before the faults end.
        if (w_.true_utc > w_.faults_end - 3600 && std::llabs(w_.skew) > 48 * 3600LL) {
            // Only an offset beyond 48 h is put right. A smaller one stays and can last to the end
            // of the history.
            w_.skew = 0;
            w_.event("clock put right");
        }
        if (w_.true_utc > w_.faults_end || !w_.rng.chance(0.04)) return;
        const auto kind = w_.rng.range(0, 6);
        if (kind == 0) {
            long long step = w_.rng.range(1, 48) * 3600 * (w_.rng.chance(0.5) ? 1 : -1);
            // Each step of 1-48 h, and the clock never more than 48 h off.
            if (std::llabs(w_.skew + step) > 48 * 3600LL) step = -step;
            // With the clock 30 h ahead, a step of +20 h would give 50 h, so it is turned round
            // and leaves +10 h.
            w_.skew += step;
            w_.reach("fault:clock_step");
            w_.event("clock stepped " + std::to_string(step / 3600) + " h");
        } else if (kind == 1) {
            const int zone = w_.zone_hours == 8 ? 9 : 8;
            // A change of zone also puts the clock right, so a zone fault starts without an
            // offset.
            w_.skew = 0;
            w_.set_zone(zone);
            w_.reach("fault:zone_change");
            w_.event("time zone now UTC+" + std::to_string(zone));
        } else if (kind == 2) {
            w_.skew = -3LL * 365 * 86400;
            w_.reach("fault:years_behind");
            w_.event("clock three years behind");
        } else if (kind == 3) {
            w_.kill_at_checkpoint = static_cast<int>(w_.rng.range(0, 3));
            w_.reach("fault:kill_armed");
        } else if (kind == 4) {
            // Counted from the saves already made: after 10 saves a draw of 3 gives 13, and the
            // third save from now is the one that kills.
            w_.kill_at_save = w_.saves + static_cast<int>(w_.rng.range(1, 6));
            w_.reach("fault:kill_at_save_armed");
        } else if (kind == 5) {
            if (w_.rng.chance(0.5)) {
                w_.disk_full_after_accept = true;
            } else {
                w_.disk_full_saves = static_cast<int>(w_.rng.range(1, 3));
            }
            w_.reach("fault:disk_full_armed");
        } else {
            w_.code_wrong = true;
            w_.reach("fault:code_revoked");
            w_.event("the authorization code was revoked");
        }
        w_.note_clock();
    }

    // Judges each channel that left the plan during the tick by comparing the provider's store
    // with the ledger on disk. A mail in the store must be in the ledger, and an editor without a
    // mail may go only if the ledger holds a doubt or the failure was the editor's own.
    void after_tick(const std::set<int>& before)
    {
        const std::set<int> after = channel_ids();
        // The memory of a killed process proves nothing: its channels come again from the service
        // at the next start.
        if (w_.dead) return;
        std::map<std::string, std::string> ledger;
        bool ledger_read = false;
        for (const int id : before) {
            if (after.count(id)) continue;
            Editor* editor = nullptr;
            for (Editor& e : w_.editors)
                if (e.id == id) editor = &e;
            if (!editor) continue;
            bool stored = false;
            for (const StoredMail& mail : w_.store) stored = stored || mail.rcpt == editor->address;
            // Read from the disk on the first channel that needs it and kept for the rest, so a
            // tick that drops none costs no reading.
            if (!ledger_read) ledger = ledger_states(), ledger_read = true;
            auto entry = ledger.find(editor->address);
            if (entry == ledger.end()) entry = ledger.find("channel:" + std::to_string(editor->id));
            // A channel whose editor takes no manuscripts is never mailed: a
            // mail stored to its address went under another channel that
            // shares it.
            if (editor->shougao_status != 1) {
                editor->fate = Editor::Fate::Skipped;
            } else if (stored) {
                editor->fate = Editor::Fate::Mailed;
                if (!excused(editor->address) &&
                    (entry == ledger.end() ||
                     (entry->second != "sent" && entry->second != "uncertain" && entry->second != "in_flight")))
                    w_.violation(
                        "I2", "the stored mail to " + editor->address + " is not in the ledger as sent or uncertain");
            } else if (entry != ledger.end()) {
                // The ledger has an entry although the provider stored nothing: the engine cannot
                // know whether the mail went out, and not sending again is right.
                editor->fate = Editor::Fate::InDoubt;
            } else if (w_.last_session_own) {
                editor->fate = Editor::Fate::DroppedOwn;
            } else {
                w_.violation("I3",
                             editor->address + " was dropped for a failure not theirs (" + w_.last_session_class + ")");
                // Given a fate although it was a violation, so final_checks does not report the
                // same editor again as still waiting.
                editor->fate = Editor::Fate::DroppedOwn;
            }
        }
    }

    void loop()
    {
        long long idle_step = 60;
        int ticks = 0;
        // At most 31 simulated days pass, which is 1488 ticks at the longest idle step. 6000
        // leaves room for busy stretches and still ends a history that never settles.
        while (w_.true_utc < w_.history_end && ticks < 6000 && !w_.completed) {
            ++ticks;
            w_.answers_in_window.clear();
            faults();
            w_.note_clock();
            if (w_.run_clock_unseen && running()) {
                // A run started under a wrong clock dates its mails by that clock until it ends,
                // so each true date it touches is taken out of the day limit check.
                w_.far_off_days.insert(local_day(w_.true_utc, w_.zone_hours));
            }
            const std::size_t stored_before = w_.store.size();
            const int sessions_before = static_cast<int>(w_.result.reach["session"]);
            if (running()) {
                const std::set<int> before = channel_ids();
                // Both are filled in by the tick's mail session. Without the reset a tick that
                // sends nothing would be judged by an earlier failure.
                w_.last_session_class = "none";
                w_.last_session_own = false;
                run_driven_worker_tick();
                // Compared only after the tick, when the provider's own count is complete. Fewer
                // than 5 temporary failures in a row means that the log spoke of a streak the
                // provider never gave.
                if (w_.streak_line_seen && w_.provider_streak < 5) {
                    w_.event("the provider gave " + std::to_string(w_.provider_streak) +
                             " temporary failures in a row");
                    w_.streak_pause_claimed = true;
                }
                w_.streak_line_seen = false;
                // Stands before the host actions, so the comparison covers what the tick did and
                // not what a stop does afterwards.
                after_tick(before);
                run_host_actions();
                if (w_.dead) {
                    restart();
                } else if (!running() && !w_.completed) {
                    // The run stopped without completing, so the author returns in 1 to 6 hours
                    // and has mended the authorization code by then.
                    w_.author_restart_at = w_.true_utc + w_.rng.range(1, 6) * 3600;
                    w_.code_wrong = false;
                }
                check_day_limits();
            } else if (w_.dead) {
                restart();
            } else if (w_.author_restart_at >= 0 && w_.true_utc >= w_.author_restart_at) {
                w_.author_restart_at = -1;
                // Ends a history in which the author keeps starting a run that never lasts. The
                // editors still waiting then show up in final_checks.
                if (++w_.author_restarts > 40) break;
                start_road("start");
            } else if (w_.author_restart_at < 0) {
                // No run and no start planned: one is set an hour ahead, so the history cannot
                // stand still until its end.
                w_.author_restart_at = w_.true_utc + 3600;
            }
            const bool active =
                w_.store.size() != stored_before || static_cast<int>(w_.result.reach["session"]) != sessions_before;
            // A tick with a session or a stored mail is followed by another after a minute. Quiet
            // ticks double the wait: 120, 240, 480, 960, then 1800 seconds, which carries the
            // history quickly across a day limit.
            idle_step = active ? 60 : std::min<long long>(idle_step * 2, 1800);
            w_.advance(idle_step);
        }
        w_.event("history ends");
    }

    // Counts the stored mails again by the local date on which each was stored. It runs after each
    // tick with a run, so a breach enters the trace close to the mail that caused it, and once
    // more at the end.
    void check_day_limits()
    {
        std::map<long long, int> per_day;
        for (const StoredMail& mail : w_.store) {
            // A mail that nothing names any more is not in any count the
            // program could know.
            if (mail.lost && excused(mail.rcpt)) continue;
            ++per_day[local_day(mail.true_utc, mail.zone_hours)];
        }
        // The tightest of the three holds: a plan limit of 5, a mailbox limit of 3 and a cap of 50
        // allow 3 mails a day.
        const int limit = std::min({w_.plan_limit, w_.email_limit, w_.daily_cap});
        for (const auto& [day, count] : per_day)
            if (count > limit && !w_.far_off_days.count(day))
                w_.violation("I4", std::to_string(count) + " mails on one local date, the day limit is " +
                                       std::to_string(limit));
    }

    // Going on after damage excuses only the addresses whose evidence was really lost. An editor
    // still named somewhere keeps the full protection against a second mail.
    bool excused(const std::string& address) const
    {
        // Either the author was told and chose to go on, or nothing was left
        // that could have told the program (no outbox, journal or kept copy).
        return w_.lost_evidence.count(address) && (w_.went_on_after_damage || w_.lost_silently.count(address));
    }

    void final_checks()
    {
        std::map<std::string, int> per_address;
        // Testing for exactly 2 reports an address once, even when it has three mails.
        for (const StoredMail& mail : w_.store)
            if (++per_address[mail.rcpt] == 2 && !excused(mail.rcpt))
                w_.violation("I1", mail.rcpt + " has two stored mails");
        check_day_limits();
        if (w_.streak_pause_claimed) w_.violation("I7", "the run paused for a streak of failures that was not one");
        // A completion, or the end of the history, with editors neither
        // mailed, skipped, dropped for their own failure nor left in doubt.
        std::string waiting;
        const auto ledger = ledger_states();
        for (Editor& editor : w_.editors) {
            bool stored = false;
            for (const StoredMail& mail : w_.store) stored = stored || mail.rcpt == editor.address;
            // Only an editor who still has the first fate and no mail can be waiting. The tests
            // below then leave out those who take no manuscripts, have an entry in the ledger or
            // have an address the provider refuses.
            if (stored || editor.fate != Editor::Fate::Due) continue;
            if (editor.shougao_status != 1 || ledger.count(editor.address) ||
                ledger.count("channel:" + std::to_string(editor.id)))
                continue;
            if (editor.address_refused) continue;
            waiting += (waiting.empty() ? "" : ", ") + editor.address;
        }
        if (!waiting.empty()) {
            if (w_.completed)
                w_.violation("I5", "the completion line came while " + waiting + " still waited");
            else if (!w_.stopped_after_damage)
                w_.violation("I7", "no progress once the faults stopped: " + waiting + " never mailed");
        }
        // Every data file valid, or kept aside with the author told.
        for (const std::string name : {"sentledger.json", "pendingrecords.json", "planfile.json"}) {
            const fs::path file = fs::path(data_dir()) / name;
            std::error_code ec;
            // A file that is not there is no breach. Only one that exists and cannot be parsed is.
            if (!fs::exists(file, ec)) continue;
            std::ifstream in(file);
            std::stringstream bytes;
            bytes << in.rdbuf();
            if (!parse_json(bytes.str())) w_.violation("I6", name + " is damaged and was never kept aside");
        }
        // A file kept aside was announced to the author (a box), and keeps
        // bytes of its own.
        for (const std::string& name : damaged_) {
            for (const auto& entry : fs::directory_iterator(data_dir())) {
                // Finding the prefix at position 0 is a test for how the name begins, so copies
                // with different endings are all found.
                if (entry.path().filename().string().rfind(name + ".damaged", 0) != 0) continue;
                w_.reach("kept_aside:" + name);
                if (w_.warnings == 0) w_.violation("I6", name + " was kept aside and the author was never told");
            }
        }
        w_.reach(w_.completed ? "end:completed" : "end:history_end");
    }

    // Declared before host_, which is built with a reference to it, since members are constructed
    // in this order.
    World w_;
    std::shared_ptr<SimHost> host_;
    std::string work_file_;
    long long start_utc_ = 0;
    std::set<std::string> damaged_;
    int restarts_in_a_row_ = 0;
};

}  // namespace

void prepare_simulation_process()
{
    // /dev/shm is kept in memory, which makes the many saves cheap. The process id keeps
    // simulations that run side by side out of each other's files.
    const fs::path home = fs::path(fs::exists("/dev/shm") ? "/dev/shm" : fs::temp_directory_path()) /
                          ("scrivora-simulation-" + std::to_string(::getpid()));
    fs::create_directories(home);
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    logger.set_stderr_muted_for_tests(true);
}

void finish_simulation_process()
{
    const char* home = std::getenv("XDG_DATA_HOME");
    std::error_code ec;
    // The name is checked before deleting, so a data home set by someone else is never removed.
    // Errors are swallowed, because a leftover directory does not change a result.
    if (home && std::string(home).find("scrivora-simulation-") != std::string::npos) fs::remove_all(home, ec);
}

// TZ, the engine's run state and the data directory belong to the whole process, so histories must
// run one after another in it. Each call gets a fresh World, and the options are passed through to
// it.
HistoryResult run_history(std::uint64_t seed, const SimulationOptions& options)
{
    History history(seed, options);
    return history.run();
}
