// The simulation's program: runs a range of seeds, or one seed with its
// whole trace, and prints what was reached and every violation.
//
//   simulation --seeds 300 [--first 1]
//   simulation --seed 42                     one history and its trace
//   simulation --regressions FILE            the named cases of FILE
#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

#include "simulation.h"

namespace {

// Sums over the histories handed to add(). main() keeps one for its whole range; run_regressions()
// makes a fresh one per mismatch, only to reuse the printing in add().
struct Totals {
    std::uint64_t seeds = 0;
    std::uint64_t violations = 0;
    double simulated = 0;
    Reach reach;
};

// Folds one history into the totals and prints its violations, each with the seed needed to replay
// it through --seed. The trace follows when the caller asks for it or when at least one invariant
// was broken.
void add(Totals& totals, const HistoryResult& result, bool print_trace)
{
    ++totals.seeds;
    totals.simulated += result.simulated_seconds;
    // A name not met before starts at zero in the map, so seeds that reached different things
    // still merge.
    for (const auto& [name, count] : result.reach) totals.reach[name] += count;
    for (const Violation& v : result.violations) {
        ++totals.violations;
        std::cout << "violation seed=" << result.seed << " " << v.invariant << " " << v.text << "\n";
    }
    if ((print_trace || !result.violations.empty()) && !result.trace.empty()) {
        // With print_trace the whole kept trace is printed, otherwise its last 40 entries: 100
        // entries start at index 60. The size test comes first because the subtraction is unsigned
        // and would wrap for a trace shorter than 40.
        const std::size_t from = print_trace || result.trace.size() < 40 ? 0 : result.trace.size() - 40;
        std::cout << "trace seed=" << result.seed << (from > 0 ? " (last 40 events)" : "") << "\n";
        for (std::size_t i = from; i < result.trace.size(); ++i) std::cout << "  " << result.trace[i] << "\n";
    }
}

void print(const Totals& totals, double wall_seconds)
{
    // The map iterates in name order, so the reach lines of two runs can be compared line by line.
    for (const auto& [name, count] : totals.reach) std::cout << "reach " << name << " " << count << "\n";
    std::cout << "simulated_seconds " << static_cast<long long>(totals.simulated) << "\n";
    std::cout << "wall_seconds " << wall_seconds << "\n";
    std::cout << "simulate: " << totals.seeds << " seeds, " << totals.violations << " violations\n";
}

// Each line: name seed clean|violates
int run_regressions(const std::string& file)
{
    std::ifstream in(file);
    std::string line;
    int failed = 0;
    int cases = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, expect;
        std::uint64_t seed = 0;
        fields >> name >> seed >> expect;
        // Default options leave full tracing off, so a mismatch below prints whatever trace the
        // history kept by itself.
        const SimulationOptions options;
        const HistoryResult result = run_history(seed, options);
        ++cases;
        const bool violates = !result.violations.empty();
        // A case fails in both directions: a seed listed as "violates" that now runs clean is
        // reported too. Any other word in the third field counts as expecting a clean run.
        if (violates != (expect == "violates")) {
            ++failed;
            std::cout << "regression " << name << " (seed " << seed << ") expected " << expect << "\n";
            Totals ignored;
            add(ignored, result, true);
        }
    }
    std::cout << "regressions: " << cases << " cases, " << failed << " not as expected\n";
    // Zero cases also fail, so an empty or unreadable file cannot pass for a good run.
    return failed == 0 && cases > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    prepare_simulation_process();
    SimulationOptions options;
    std::uint64_t seeds = 100;
    std::uint64_t first = 1;
    bool one = false;
    std::set<std::uint64_t> quarantined;  // seeds whose violations are found but not yet explained
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given last, without its value, fails the i + 1 test and ends in the
        // unknown-argument branch with status 2.
        if (arg == "--seeds" && i + 1 < argc) {
            seeds = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--first" && i + 1 < argc) {
            first = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--seed" && i + 1 < argc) {
            first = std::strtoull(argv[++i], nullptr, 10);
            seeds = 1;
            one = true;
        } else if (arg == "--quarantine" && i + 1 < argc) {
            std::ifstream in(argv[++i]);
            std::string line;
            // Parsing stops at the first character that is not a digit, so a line may carry a note
            // after its seed: "17 late reply" gives 17.
            while (std::getline(in, line))
                if (!line.empty() && line[0] != '#') quarantined.insert(std::strtoull(line.c_str(), nullptr, 10));
        } else if (arg == "--regressions" && i + 1 < argc) {
            // The regression file runs as soon as its option is read; arguments after it are not
            // looked at, and its status becomes the program's.
            const int status = run_regressions(argv[++i]);
            finish_simulation_process();
            return status;
        } else {
            std::cerr << "simulation: unknown argument " << arg << "\n";
            return 2;
        }
    }
    options.trace = one;
    Totals totals;
    const auto began = std::chrono::steady_clock::now();
    std::uint64_t counted = 0;
    for (std::uint64_t seed = first; seed < first + seeds; ++seed) {
        const HistoryResult result = run_history(seed, options);
        // Quarantine changes only this count and the exit status. With 3 violations, 2 of them
        // from quarantined seeds, all 3 are printed and totalled, counted is 1 and the program
        // returns 1.
        if (!quarantined.count(seed)) counted += result.violations.size();
        add(totals, result, one);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    print(totals, wall);
    if (!quarantined.empty()) std::cout << "outside the quarantine list: " << counted << " violations\n";
    finish_simulation_process();
    return counted == 0 ? 0 : 1;
}
