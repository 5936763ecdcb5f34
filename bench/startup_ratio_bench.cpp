// Start-up of the client as a user starts it, beside a bare Qt window of the
// same widgets (bench/bare_window): each program run as a fresh process on
// an X server of its own (Xvfb), the clock running from just before the
// process is spawned to its first settled paint: the last change of the
// screen before it stays unchanged for a second. Changes are seen through
// the X DAMAGE extension on the root window, so nothing polls the screen
// while the program starts. The client has an empty data directory (nothing
// to restore, no request, no keyring) and no session bus.
//
// Rounds are paired, the order alternating, so the machine's drift touches
// both alike; the figure is the median of the per-round ratios. Beside the
// wall time, each program's CPU time up to that moment (all its threads,
// from /proc/PID/task/*/schedstat) is given, which other work on a busy
// machine disturbs much less.
//
//     startup_ratio_bench [--rounds 12] [--client PATH] [--bare PATH]
//
// Figures only, no pass or fail; the exit status is 1 when a program does
// not paint at all.
#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kSettled = 1000ms;  // unchanged this long: the paint has settled
constexpr auto kPaintLimit = 20s;

// The few requests of the DAMAGE extension used here, in xcb's raw form
// (Debian's libxcb-damage headers are not needed for two requests).
xcb_extension_t damage_extension = {"DAMAGE", 0};
constexpr std::uint8_t kDamageQueryVersion = 0;
constexpr std::uint8_t kDamageCreate = 1;
constexpr std::uint8_t kReportRawRectangles = 0;

struct DamageQueryVersionRequest {
    std::uint8_t major_opcode;
    std::uint8_t minor_opcode;
    std::uint16_t length;
    std::uint32_t client_major;
    std::uint32_t client_minor;
};

struct DamageCreateRequest {
    std::uint8_t major_opcode;
    std::uint8_t minor_opcode;
    std::uint16_t length;
    std::uint32_t damage;
    std::uint32_t drawable;
    std::uint8_t level;
    std::uint8_t pad[3];
};

unsigned send_raw(xcb_connection_t* c, std::uint8_t opcode, void* request, size_t size, bool has_reply)
{
    const xcb_protocol_request_t header = {1, &damage_extension, opcode, static_cast<std::uint8_t>(!has_reply)};
    iovec parts[3];
    parts[2].iov_base = request;
    parts[2].iov_len = size;
    return xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &header);
}

// An X server of its own, and a connection to it that hears of every change
// of the screen.
class ScreenWatch {
public:
    ScreenWatch()
    {
        xvfb_ = std::make_unique<ChildProcess>(std::vector<std::string>{
            "/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"});
        const auto number = xvfb_->read_line(10s);
        if (!number) throw std::runtime_error("Xvfb did not start");
        display_ = ":" + *number;
        connection_ = xcb_connect(display_.c_str(), nullptr);
        if (xcb_connection_has_error(connection_)) throw std::runtime_error("cannot connect to " + display_);
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection_, &damage_extension);
        if (damage == nullptr || !damage->present) throw std::runtime_error("the X server has no DAMAGE extension");
        damage_notify_ = damage->first_event;

        DamageQueryVersionRequest version{0, 0, 0, 1, 1};
        const unsigned cookie = send_raw(connection_, kDamageQueryVersion, &version, sizeof version, true);
        xcb_generic_error_t* error = nullptr;
        std::free(xcb_wait_for_reply(connection_, cookie, &error));
        if (error != nullptr) throw std::runtime_error("DAMAGE refused its version");

        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        // Raw rectangles on the root: every drawing into any window shows up,
        // with nothing to acknowledge.
        DamageCreateRequest create{0, 0, 0, xcb_generate_id(connection_), root, kReportRawRectangles, {}};
        send_raw(connection_, kDamageCreate, &create, sizeof create, false);
        // No window has the keyboard, so no text cursor blinks.
        xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_NONE, XCB_NONE, XCB_CURRENT_TIME);
        xcb_flush(connection_);
    }
    ~ScreenWatch()
    {
        if (connection_ != nullptr) xcb_disconnect(connection_);
    }
    ScreenWatch(const ScreenWatch&) = delete;
    ScreenWatch& operator=(const ScreenWatch&) = delete;

    const std::string& display() const { return display_; }

    // Drops what has come in so far.
    void drain()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) std::free(event);
    }

    // The time of the last change of the screen before it stayed unchanged
    // for kSettled; nothing when nothing changes before `limit`.
    std::optional<Clock::time_point> last_change_before_quiet(Clock::time_point limit)
    {
        std::optional<Clock::time_point> last;
        pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
        for (;;) {
            const Clock::time_point now = Clock::now();
            const Clock::time_point until = last ? *last + kSettled : limit;
            if (now >= until) return last;
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                if ((event->response_type & 0x7f) == damage_notify_) last = Clock::now();
                std::free(event);
            }
            if (xcb_connection_has_error(connection_)) return std::nullopt;
            const auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>((last ? *last + kSettled : limit) - Clock::now());
            if (wait.count() > 0) poll(&fd, 1, static_cast<int>(wait.count()) + 1);
        }
    }

private:
    std::unique_ptr<ChildProcess> xvfb_;
    std::string display_;
    xcb_connection_t* connection_ = nullptr;
    std::uint8_t damage_notify_ = 0;
};

// CPU time of every thread of process `pid` so far, in milliseconds.
double process_cpu_ms(pid_t pid)
{
    double ns = 0;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream in(task.path() / "schedstat");
        double on_cpu = 0;
        if (in >> on_cpu) ns += on_cpu;
    }
    return ns / 1e6;
}

struct StartFigures {
    double wall_ms = 0;  // spawn to first settled paint
    double cpu_ms = 0;   // the program's CPU time by then
};

std::optional<StartFigures> settled_paint(ScreenWatch& screen, const std::string& program)
{
    char data_home[] = "/tmp/scrivora-startup.XXXXXX";
    if (mkdtemp(data_home) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    screen.drain();
    ChildOptions options;
    // No session bus: without one, libdbus would start a bus of its own for
    // the display (dbus-launch), a process nobody here stops.
    options.env = {{"DISPLAY", screen.display()},
                   {"QT_QPA_PLATFORM", "xcb"},
                   {"XDG_DATA_HOME", data_home},
                   {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}};
    options.stderr_to_stdout = true;  // the diagnostic log is not wanted here
    const Clock::time_point start = Clock::now();
    std::optional<StartFigures> figures;
    {
        ChildProcess child({program}, options);
        const auto last = screen.last_change_before_quiet(start + kPaintLimit);
        // An idle program's CPU time stands still during the quiet second.
        if (last)
            figures = {std::chrono::duration<double, std::milli>(*last - start).count(), process_cpu_ms(child.pid())};
        child.stop();
    }
    std::filesystem::remove_all(data_home);
    // The screen shows the root again; let that settle before the next start.
    screen.last_change_before_quiet(Clock::now() + 300ms);
    return figures;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 12;
    std::string client = SCRIVORA_CLIENT_BINARY;
    std::string bare = SCRIVORA_BARE_WINDOW_BINARY;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--rounds") {
            rounds = std::atoi(argv[i + 1]);
        } else if (arg == "--client") {
            client = argv[i + 1];
        } else if (arg == "--bare") {
            bare = argv[i + 1];
        } else {
            std::fprintf(stderr, "usage: startup_ratio_bench [--rounds N] [--client PATH] [--bare PATH]\n");
            return 2;
        }
    }
    ScreenWatch screen;
    // Each program once before the figures, so the file cache holds both.
    (void)settled_paint(screen, client);
    (void)settled_paint(screen, bare);

    std::vector<double> client_ms, bare_ms, ratios, cpu_ratios;
    std::printf("%5s %10s %10s %7s %14s %12s %9s\n", "round", "client_ms", "bare_ms", "ratio", "client_cpu_ms",
                "bare_cpu_ms", "cpu_ratio");
    for (int round = 1; round <= rounds; ++round) {
        std::optional<StartFigures> c, b;
        if (round % 2 == 1) {
            c = settled_paint(screen, client);
            b = settled_paint(screen, bare);
        } else {
            b = settled_paint(screen, bare);
            c = settled_paint(screen, client);
        }
        if (!c || !b) {
            std::fprintf(stderr, "round %d: %s did not paint within %lld s\n", round,
                         !c ? "the client" : "the bare window", static_cast<long long>(kPaintLimit.count()));
            return 1;
        }
        client_ms.push_back(c->wall_ms);
        bare_ms.push_back(b->wall_ms);
        ratios.push_back(c->wall_ms / b->wall_ms);
        cpu_ratios.push_back(c->cpu_ms / b->cpu_ms);
        std::printf("%5d %10.1f %10.1f %7.3f %14.1f %12.1f %9.3f\n", round, c->wall_ms, b->wall_ms, ratios.back(),
                    c->cpu_ms, b->cpu_ms, cpu_ratios.back());
        std::fflush(stdout);
    }
    std::printf(
        "median: client %.1f ms, bare window %.1f ms; median of ratios %.3f (%.3f to %.3f); "
        "median of CPU-time ratios %.3f\n",
        median(client_ms), median(bare_ms), median(ratios), *std::min_element(ratios.begin(), ratios.end()),
        *std::max_element(ratios.begin(), ratios.end()), median(cpu_ratios));
    return 0;
}
