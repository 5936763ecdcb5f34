// One seeded history of whole runs: the real engine (run start, pacing gate,
// turn, failure classes, ledger, outbox, data files, the resume road) in a
// simulated world (clock, mail provider, service, process, disk), all on
// the calling thread in simulated time; then the invariants I1-I8 checked
// over what the provider stored and the service recorded.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct SimulationOptions {
    bool trace = false;  // keep every event's line, not only the tail
};

struct Violation {
    std::string invariant;  // "I1".."I8"
    std::string text;
};

// How often each kind of thing was reached, by name ("fault:clock_step",
// "reply:2yz", "stage_fault:FinalDot×silence", "kill:MailRecorded"...).
using Reach = std::map<std::string, std::uint64_t>;

struct HistoryResult {
    std::uint64_t seed = 0;
    std::vector<Violation> violations;
    Reach reach;
    double simulated_seconds = 0;
    std::vector<std::string> trace;  // "sim-time  event  engine-state"
};

// Sets up the process for histories (data home, time zone, quiet log).
void prepare_simulation_process();
// Removes the data home prepare_simulation_process made.
void finish_simulation_process();

HistoryResult run_history(std::uint64_t seed, const SimulationOptions& options);
