// Soak figures: one run of many editors (10,000 by default) through the real
// submission engine, with the engine's clock sped up so that every tick is
// due and the worker ticking back to back. Every turn mails a 1 MiB work file
// over implicit TLS to a light SMTP sink on loopback (smtp_sink_server.py)
// and posts its send record to the fake service over HTTPS.
//
// Every `--every` turns (1,000 by default) it prints:
//   rss_MiB        resident set size of this process (/proc/self/statm)
//   cpu_ms/turn    CPU time of this process (getrusage, user + system) per
//                  turn since the last line; the fake service runs in a
//                  process of its own and the sink is Python, so this is the
//                  client's alone: worker, UI thread and the log view
//   worker_ms/turn the worker thread's own CPU time per turn
//   log_lines      lines in the activity log
//   log_ms/line    CPU time of the UI thread for one new line in the real
//                  ActivityLogView (offscreen), written and painted, at the
//                  log's size then: the mean of 20 probe lines written from
//                  the UI thread while the worker waits (CPU time rather
//                  than wall time, so other work on the machine does not
//                  show); the probes count in neither CPU figure
//   wall_s         seconds since the run started
// The line before the first turn gives the log's cost at 100 lines.
//
//     long_run_bench               # 10,000 turns
//     long_run_bench --short       # 300 turns, a line every 100: a smoke run
//     long_run_bench --turns N --every K
//
// Figures only; the exit status is 1 when a mail or a send record failed or
// the sink did not get every mail, since the figures then mean nothing.
// For where the time goes: perf record -g build/bench/long_run_bench --short
#include <QApplication>
#include <QElapsedTimer>
#include <QTextDocument>
#include <QTextEdit>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "api/tougao_api/engine/run_start.h"
#include "api/tougao_api/engine/worker.h"
#include "api/tougao_api/run/run_state.h"
#include "api/tougao_api/run/tougao_clock.h"
#include "api/tougao_api/run/tougao_host.h"
#include "config/environment.h"
#include "gui/tougao/activity_log/activity_log_text.h"
#include "gui/tougao/activity_log/activity_log_view.h"
#include "services/tougao_service/plan_file_registry.h"
#include "support/bench_host.h"
#include "support/fake_service.h"
#include "support/scoped_engine.h"
#include "support/smtp_sink_server.h"
#include "support/smtp_test_server.h"
#include "support/stand_in_service.h"
#include "support/temp_data_home.h"
#include "support/test_certificates.h"
#include "support/work_files.h"

namespace {

using namespace std::chrono_literals;

constexpr int kPlanId = 57;
constexpr int kLogProbeLines = 20;
constexpr size_t kWorkFileBytes = 1048576;

struct Options {
    int turns = 10000;
    int every = 1000;
};

std::optional<Options> parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--short") {
            o.turns = 300;
            o.every = 100;
        } else if (arg == "--turns" && i + 1 < argc) {
            o.turns = std::atoi(argv[++i]);
        } else if (arg == "--every" && i + 1 < argc) {
            o.every = std::atoi(argv[++i]);
        } else {
            return std::nullopt;
        }
    }
    if (o.turns <= 0 || o.every <= 0) return std::nullopt;
    return o;
}

// ---- what is measured ------------------------------------------------------

double process_cpu_ms()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double this_thread_cpu_ms()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + t.tv_nsec / 1e6;
}

double resident_mib()
{
    long pages = 0;
    long resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct LogCost {
    int lines = 0;
    double ms_per_line = 0;
};

// The cost of one more line in the log view as it stands, on the UI thread:
// the line written and the view painted. Each probe line is a text of its
// own, as a run's lines are: the view keeps the layout of the last line it
// laid out, and the same line again would cost only its paint.
LogCost probe_log(ActivityLogView& log)
{
    std::vector<std::string> lines;
    for (int i = 0; i < kLogProbeLines; ++i) {
        lines.push_back(format_activity_line(std::chrono::system_clock::now(),
                                             "《长夜》投稿成功，平台：十月文艺出版社，编辑：张编辑" +
                                                 std::to_string(i) + "，邮箱：zhang.editor@editors.example.com"));
    }
    QCoreApplication::processEvents();
    const double start = this_thread_cpu_ms();
    for (const std::string& line : lines) {
        log.prepend_line(line);
        QCoreApplication::processEvents();
    }
    return {log.view()->entry_count(), (this_thread_cpu_ms() - start) / kLogProbeLines};
}

// ---- the engine's host ----------------------------------------------------------

struct Checkpoint {
    int turns = 0;
    double rss_mib = 0;
    double cpu_ms_per_turn = 0;
    double worker_ms_per_turn = 0;
    LogCost log;
    double wall_s = 0;
};

// The main window as the engine sees it (support/bench_host.h), with a
// checkpoint every `every` mails, taken on the worker.
class SoakHost : public BenchHost {
public:
    SoakHost(ActivityLogView& view, Options options) : BenchHost(view), options_(options) { wall_.start(); }

    // Called once on the UI thread before the run: the figures before the
    // first turn.
    Checkpoint start_figures()
    {
        print_header();
        Checkpoint first;
        first.rss_mib = resident_mib();
        first.log = probe_log(view());
        print(first);
        cpu_at_last_ = process_cpu_ms();
        return first;
    }

    std::vector<Checkpoint> checkpoints() const
    {
        std::lock_guard lock(mutex_);
        return checkpoints_;
    }

private:
    void mail_counted(int turns) override
    {
        if (turns % options_.every == 0 || turns == options_.turns) checkpoint(turns);
    }

    // On the worker, in the middle of the turn that made `turns` mails.
    void checkpoint(int turns)
    {
        const double cpu = process_cpu_ms();
        const double worker = this_thread_cpu_ms();
        Checkpoint c;
        c.turns = turns;
        const double window = turns - turns_at_last_;
        c.cpu_ms_per_turn = (cpu - cpu_at_last_) / window;
        c.worker_ms_per_turn = (worker - worker_at_last_) / window;
        c.rss_mib = resident_mib();
        c.wall_s = static_cast<double>(wall_.elapsed()) / 1e3;
        QMetaObject::invokeMethod(
            qApp, [&] { c.log = probe_log(view()); }, Qt::BlockingQueuedConnection);
        print(c);
        {
            std::lock_guard lock(mutex_);
            checkpoints_.push_back(c);
        }
        // The probe and the printing count in no window.
        turns_at_last_ = turns;
        cpu_at_last_ = process_cpu_ms();
        worker_at_last_ = this_thread_cpu_ms();
    }

    static void print_header()
    {
        std::printf("%8s %9s %12s %15s %10s %12s %8s\n", "turns", "rss_MiB", "cpu_ms/turn", "worker_ms/turn",
                    "log_lines", "log_ms/line", "wall_s");
    }
    static void print(const Checkpoint& c)
    {
        std::printf("%8d %9.1f %12.2f %15.2f %10d %12.3f %8.1f\n", c.turns, c.rss_mib, c.cpu_ms_per_turn,
                    c.worker_ms_per_turn, c.log.lines, c.log.ms_per_line, c.wall_s);
        std::fflush(stdout);
    }

    const Options options_;
    QElapsedTimer wall_;
    // Worker only, but for the first reading's, made on the UI thread
    // before the worker starts.
    int turns_at_last_ = 0;
    double cpu_at_last_ = 0;
    double worker_at_last_ = 0;  // a thread's CPU clock starts with the thread
    mutable std::mutex mutex_;
    std::vector<Checkpoint> checkpoints_;
};

void print_summary(const std::vector<Checkpoint>& rows, double log_ms_at_100)
{
    if (rows.empty()) return;
    const Checkpoint& first = rows.front();
    const Checkpoint& last = rows.back();
    double worst_cpu = 0;
    for (const auto& r : rows) worst_cpu = std::max(worst_cpu, r.cpu_ms_per_turn);
    std::printf("rss growth from turn %d to turn %d: %+.1f MiB\n", first.turns, last.turns,
                last.rss_mib - first.rss_mib);
    std::printf("cpu per turn: worst window %.2f ms, last window %.2f ms\n", worst_cpu, last.cpu_ms_per_turn);
    for (const auto& r : rows) {
        if (r.log.lines >= 5000) {
            std::printf("log line at %d lines: %.3f ms, %.2fx its cost at 100 lines\n", r.log.lines, r.log.ms_per_line,
                        r.log.ms_per_line / log_ms_at_100);
            break;
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const std::optional<Options> options = parse(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: long_run_bench [--short] [--turns N] [--every K]\n");
        return 2;
    }
    // The certificates first, so the service's process shares them; the
    // fork before any thread exists.
    (void)test_certificates();
    ServiceProcess service(kPlanId, options->turns);

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    TempDataHome data_home;
    QApplication app(argc, argv);
    SmtpSinkServer sink;
    ScopedSmtpRoute route(sink.route());
    ScopedServiceEndpoint use(service.endpoint());
    WorkFiles files;
    const std::string work = files.make_of_size("长夜.docx", kWorkFileBytes);

    // Each reading of the clock is a minute and a second after the last, so
    // every tick of the one-a-minute plan is due.
    std::atomic<long long> readings{0};
    const TougaoTime clock_start = local_date_time(2025, 3, 3, 9, 0);
    std::optional<ScopedEnvironment> sped_up;
    sped_up.emplace([&readings, clock_start](Environment& e) {
        e.clock = [&readings, clock_start] { return clock_start + 61s * readings.fetch_add(1); };
        e.worker_period = 1ms;
    });

    ActivityLogView view;
    view.resize(860, 320);
    view.show();
    // The probe of the first figures writes the last 20 of the first 100 lines.
    for (int i = 0; i < 100 - kLogProbeLines; ++i) {
        view.prepend_line(format_activity_line(std::chrono::system_clock::now(), "准备中"));
    }
    auto host = std::make_shared<SoakHost>(view, *options);
    const double log_ms_at_100 = host->start_figures().log.ms_per_line;

    update_plan_file_path(nullptr, kPlanId, work);
    start_tougao_api(
        host, StartValues{{"1234567890", smtp_test::kSender, smtp_test::kAuthCode}, std::to_string(kPlanId), work});
    const int loop_status = app.exec();
    stop_send_email_task();
    while (!wait_until_no_worker(20ms)) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    sped_up.reset();
    {
        // The run state lets go of the host, which refers to the view.
        std::lock_guard lock(tougao_run_state().mutex);
        tougao_run_state().fields = RunState{};
    }

    print_summary(host->checkpoints(), log_ms_at_100);
    const size_t mails = sink.message_sizes().size();
    std::printf("mails taken by the sink: %zu of %d\n", mails, options->turns);
    const bool whole = loop_status == 0 && host->failures() == 0 && host->turns() == options->turns &&
                       mails == static_cast<size_t>(options->turns);
    if (!whole) std::fprintf(stderr, "the run did not mail every editor cleanly; the figures mean nothing\n");
    return whole ? 0 : 1;
}
