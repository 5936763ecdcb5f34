// The simulated world of one history: its clock, the mail provider, the
// service, the process and the disk. Everything the engine reaches goes
// through the environment to one of these; the engine itself is the real
// one.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "simulation.h"
#include "utils/json.h"

class Rng {
public:
    explicit Rng(std::uint64_t seed) : source_(seed) {}
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(source_) < p; }
    long long range(long long low, long long high)  // both ends included
    {
        return std::uniform_int_distribution<long long>(low, high)(source_);
    }
    template <class T>
    const T& pick(const std::vector<T>& from)
    {
        return from[static_cast<std::size_t>(range(0, static_cast<long long>(from.size()) - 1))];
    }

private:
    std::mt19937_64 source_;
};

// SMTP stages as the provider sees them.
enum class Stage { Greeting, Ehlo, Auth, MailFrom, RcptTo, Data, FinalDot, Quit };
const char* stage_name(Stage stage);

// What the provider does at the stage its fault is set for.
enum class FaultKind { None, Reset, Silence, Close, OddCode, Temporary, Refusal, CloseAfterStoring, SlowVerdict };
const char* fault_name(FaultKind kind);

struct StoredMail {
    std::string rcpt;
    long long true_utc = 0;
    int zone_hours = 8;
    bool lost = false;  // nothing on disk or at the service named it any more
};

struct Editor {
    int id = 0;
    std::string address;
    int shougao_status = 1;
    bool address_refused = false;  // the provider has no such mailbox
    // What became of the editor, as the run shows it.
    enum class Fate { Due, Mailed, Skipped, DroppedOwn, InDoubt } fate = Fate::Due;
    // The class of the last failure the provider gave this editor's mail.
    std::string last_failure;
    bool last_failure_own = false;
};

struct World {
    World(std::uint64_t seed, const SimulationOptions& options);

    Rng rng;
    SimulationOptions options;
    HistoryResult result;

    // ---- clock -----------------------------------------------------------
    long long true_utc = 0;    // seconds
    long long skew = 0;        // the machine's clock minus the true one
    int zone_hours = 8;        // the zone in force
    long long faults_end = 0;  // no new fault after this
    // The true local dates on which the clock was further off than the
    // largest step the day limits are kept through (48 h): a clock years
    // behind is there for the ledger's pruning, and no day count can follow
    // it, so I4 is not asked of those dates.
    std::set<long long> far_off_days;
    void note_clock();
    bool run_clock_unseen = false;  // the run started with the clock off
    long long history_end = 0;
    void advance(long long seconds) { true_utc += seconds; }
    long long engine_seconds() const { return true_utc + skew; }
    void set_zone(int hours);
    std::string now_text() const;

    // ---- mail provider ---------------------------------------------------
    bool qq = true;
    int daily_cap = 50;
    std::vector<StoredMail> store;
    bool code_wrong = false;  // the authorization code was revoked until the author mends it
    std::deque<long long> failed_logins;
    long long locked_until = 0;
    std::map<std::string, int> editor_later_times;
    long long last_refused_login = -1;
    int logins_since_refusal = 0;
    int stored_on(long long utc, int zone) const;

    // ---- service ---------------------------------------------------------
    std::map<int, int> record_answers;  // channel id: 200 answers that reached the client
    // Records answered since the last quiet moment (the end of a tick or a
    // start): a kill or a failed save while one is open may keep its outbox
    // entry, so the record may be posted once more for each of those. Any
    // other second post after an answer is a fault (a ledger that did not
    // learn of the answer).
    std::set<int> answers_in_window;
    std::map<int, int> reposts_allowed;
    void kill_or_failed_save()
    {
        for (const int id : answers_in_window) ++reposts_allowed[id];
    }
    int kills = 0;
    int failed_saves = 0;
    std::map<int, long long> recorded;  // channel id: true time of the record
    std::map<int, int> recorded_zone;   // channel id: the zone in force then
    bool plan_running = false;
    bool lists_recorded_channels = false;  // the plan listing names channels with a record too
    int plan_limit = 5;
    int email_limit = 5;

    // ---- process and disk ------------------------------------------------
    bool dead = false;
    std::optional<int> kill_at_checkpoint;  // TurnCheckpoint as int
    int kill_at_save = -1;                  // the save of that number kills
    int saves = 0;
    int disk_full_saves = 0;
    bool disk_full_after_accept = false;  // known row 10: the next save after a 250 fails
    bool after_in_flight = false;         // between MailInFlight and MailRecorded
    bool session_open = false;

    // ---- the run, as the author sees it ---------------------------------
    std::vector<Editor> editors;
    bool completed = false;
    bool paused_for_author = false;
    bool stop_requested = false;
    long long author_restart_at = -1;
    int author_restarts = 0;
    bool streak_pause_claimed = false;
    bool streak_line_seen = false;
    int provider_streak = 0;
    std::string last_session_class = "none";  // how the tick's mail session ended, as the provider saw it
    bool last_session_own = false;            // temporary refusals in a row, as the provider gave them
    int warnings = 0;
    std::vector<std::string> pending_host_actions;
    // The damage question of the ledger while the author has not answered
    // it, and the author's last answer ("stop" exempts the plan from I7).
    std::function<void(bool)> open_question;
    bool stopped_after_damage = false;
    bool went_on_after_damage = false;
    int questions = 0;
    std::set<std::string> lost_evidence;  // see History::note_lost_evidence
    std::set<std::string> lost_silently;  // of those, lost with nothing left to ask about

    Editor* editor_by_address(const std::string& address);
    void event(const std::string& what);
    std::string last_event;
    int last_event_repeats = 0;
    void reach(const std::string& what) { ++result.reach[what]; }
    void violation(const std::string& invariant, const std::string& text);
};
