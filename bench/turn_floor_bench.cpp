// The floor of a submission turn beside a real one, in one run: how much
// CPU a turn of the engine costs against the least the same work can cost.
//
// The real turn is long_run_bench's: the engine's worker ticking back to
// back (the clock sped up), each turn mailing a 1 MiB work file over
// implicit TLS to the light SMTP sink and posting its send record to the
// fake service over HTTPS, with the activity log shown offscreen. The floor
// is the same work done by the least code, on the same worker thread, in
// the same process:
//   - a resumed TLS handshake with the client's own key-exchange groups
//     (X25519, P-256, P-384) and trust store (the test CA), made by OpenSSL
//     directly with one context for the whole run;
//   - the SMTP exchange (EHLO, AUTH PLAIN, MAIL, RCPT, DATA, the message,
//     QUIT) with the very message a turn sends, composed once beforehand;
//   - one POST of a send record over a connection libcurl keeps open;
//   - three durable writes: a short line appended to a file and fsync'd,
//     three times (the in-flight entry, "sent" with its record, "answered"
//     with its removal).
// The two alternate: `--turns` real turns (a window), then as many floor
// rounds, and again, `--windows` times. Each window gives the ratio of the
// process's CPU time (user + system, getrusage) per real turn to the CPU
// time per floor round that follows it; the last line is the median of
// those paired ratios:
//
//     turn_floor_bench                       # 10 windows of 50
//     turn_floor_bench --windows N --turns K
//     ...
//     ours/floor: 1.87
//
// Run it pinned, with the machine otherwise quiet: taskset -c 2-14
// build/bench/turn_floor_bench. OPENSSL_CONF applies to the client and, by
// inheritance, to the sink and the service. The exit status is 1 when a
// mail, a record or a floor round failed: the figures then mean nothing.
#include <QApplication>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>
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
#include "utils/sendEmail/mime_message.h"
#include "utils/sendEmail/tls_client_config.h"

namespace {

using namespace std::chrono_literals;

constexpr int kPlanId = 57;
constexpr size_t kWorkFileBytes = 1048576;

struct Options {
    int windows = 10;
    int turns = 50;
};

std::optional<Options> parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--windows" && i + 1 < argc) {
            o.windows = std::atoi(argv[++i]);
        } else if (arg == "--turns" && i + 1 < argc) {
            o.turns = std::atoi(argv[++i]);
        } else {
            return std::nullopt;
        }
    }
    if (o.windows <= 0 || o.turns <= 0) return std::nullopt;
    return o;
}

double process_cpu_ms()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// ---- the engine's host ----------------------------------------------------------

// ---- the floor ---------------------------------------------------------------

// One mail's SMTP exchange and one send record's POST by the least code,
// and the three durable writes of a turn.
class Floor {
public:
    Floor(const SmtpRoute& route, const ServiceEndpoint& service, std::string message, const std::string& dir)
        : route_(route), service_(service), message_(std::move(message))
    {
        ctx_ = SSL_CTX_new(TLS_client_method());
        if (ctx_ == nullptr || SSL_CTX_set1_groups_list(ctx_, kKeyExchangeGroups) != 1 ||
            SSL_CTX_load_verify_locations(ctx_, route.ca_file.c_str(), nullptr) != 1) {
            throw std::runtime_error("floor: no TLS context");
        }
        SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_session_cache_mode(ctx_, SSL_SESS_CACHE_CLIENT);
        // The message as it goes on the wire: base64 lines need no dot-stuffing.
        data_ = message_ + ".\r\n";
        curl_ = curl_easy_init();
        headers_ = curl_slist_append(nullptr, "Content-Type: application/json");
        headers_ = curl_slist_append(headers_, "Expect:");
        url_ = service.base_url + "/user-tougao/update-user-plan";
        record_ = R"({"cid":"1234567890","email":"author@qq.com","planid":57,"channelid":100000})";
        journal_ = ::open((dir + "/floor.journal").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (curl_ == nullptr || journal_ < 0) throw std::runtime_error("floor: no handle or journal");
    }
    ~Floor()
    {
        if (session_ != nullptr) SSL_SESSION_free(session_);
        SSL_CTX_free(ctx_);
        curl_slist_free_all(headers_);
        curl_easy_cleanup(curl_);
        ::close(journal_);
    }
    Floor(const Floor&) = delete;
    Floor& operator=(const Floor&) = delete;

    // One round; false when any piece failed.
    bool round() { return durable_write() && mail() && durable_write() && post() && durable_write(); }
    int resumed() const { return resumed_; }

private:
    bool mail()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(route_.port));
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(fd);
            return false;
        }
        SSL* ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, fd);
        SSL_set_tlsext_host_name(ssl, route_.host.c_str());
        SSL_set1_host(ssl, route_.host.c_str());
        if (session_ != nullptr) SSL_set_session(ssl, session_);
        bool ok = SSL_connect(ssl) == 1;
        if (ok && SSL_session_reused(ssl)) ++resumed_;
        const std::string login =
            std::string("\0", 1) + smtp_test::kSender + std::string("\0", 1) + smtp_test::kAuthCode;
        ok = ok && reply(ssl, '2') && say(ssl, "EHLO floor.test\r\n") && reply(ssl, '2');
        // A TLS 1.3 ticket comes after the handshake: kept once a reply has been read.
        if (ok) keep_session(ssl);
        ok = ok && say(ssl, "AUTH PLAIN " + base64(login) + "\r\n") && reply(ssl, '2') &&
             say(ssl, std::string("MAIL FROM:<") + smtp_test::kSender + ">\r\n") && reply(ssl, '2') &&
             say(ssl, "RCPT TO:<editor0@163.com>\r\n") && reply(ssl, '2') && say(ssl, "DATA\r\n") && reply(ssl, '3') &&
             say(ssl, data_) && reply(ssl, '2') && say(ssl, "QUIT\r\n") && reply(ssl, '2');
        SSL_shutdown(ssl);
        SSL_free(ssl);
        ::close(fd);
        return ok;
    }

    void keep_session(SSL* ssl)
    {
        SSL_SESSION* fresh = SSL_get1_session(ssl);
        if (fresh == nullptr) return;
        if (session_ != nullptr) SSL_SESSION_free(session_);
        session_ = fresh;
    }

    static bool say(SSL* ssl, const std::string& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            const int n =
                SSL_write(ssl, bytes.data() + done, static_cast<int>(std::min<size_t>(bytes.size() - done, 1 << 20)));
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // Reads one whole reply; true when its code starts with `first`.
    static bool reply(SSL* ssl, char first)
    {
        std::string text;
        char buffer[4096];
        while (true) {
            const size_t line_start = text.rfind("\r\n", text.size() >= 2 ? text.size() - 3 : 0);
            const size_t last = line_start == std::string::npos ? 0 : line_start + 2;
            if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0 && text.size() - last >= 4 &&
                text[last + 3] == ' ') {
                return text[last] == first;
            }
            const int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n <= 0) return false;
            text.append(buffer, static_cast<size_t>(n));
        }
    }

    static std::string base64(const std::string& bytes)
    {
        std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
        const int n =
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
        out.resize(static_cast<size_t>(n));
        return out;
    }

    bool post()
    {
        std::string body;
        curl_easy_setopt(curl_, CURLOPT_URL, url_.c_str());
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, record_.c_str());
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(curl_, CURLOPT_CAINFO, service_.ca_file.c_str());
        curl_easy_setopt(curl_, CURLOPT_SSL_EC_CURVES, kKeyExchangeGroups);
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(
            curl_, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
        if (curl_easy_perform(curl_) != CURLE_OK) return false;
        long status = 0;
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
        return status == 200;
    }

    bool durable_write()
    {
        static const std::string line(300, 'x');
        return ::write(journal_, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
               ::fsync(journal_) == 0;
    }

    SmtpRoute route_;
    ServiceEndpoint service_;
    std::string message_;
    std::string data_;
    SSL_CTX* ctx_ = nullptr;
    SSL_SESSION* session_ = nullptr;
    int resumed_ = 0;
    CURL* curl_ = nullptr;
    curl_slist* headers_ = nullptr;
    std::string url_;
    std::string record_;
    int journal_ = -1;
};

// ---- the real turns, with a floor block after every window --------------------

struct Pair {
    double ours_ms = 0;   // per real turn
    double floor_ms = 0;  // per floor round
};

class FloorHost : public BenchHost {
public:
    FloorHost(ActivityLogView& view, Options options, Floor& floor) : BenchHost(view), options_(options), floor_(floor)
    {
    }

    std::vector<Pair> pairs() const
    {
        std::lock_guard lock(mutex_);
        return pairs_;
    }

private:
    void mail_counted(int turns) override
    {
        // The first turn of all makes the full handshakes; the windows start after it.
        if (turns == 1) cpu_at_start_ = process_cpu_ms();
        if (turns > 1 && (turns - 1) % options_.turns == 0) window_done();
    }

    // On the worker, in the middle of a turn: the window's figure, then as
    // many floor rounds as the window had turns, measured the same way.
    void window_done()
    {
        Pair pair;
        pair.ours_ms = (process_cpu_ms() - cpu_at_start_) / options_.turns;
        const double floor_start = process_cpu_ms();
        for (int i = 0; i < options_.turns; ++i) {
            if (!floor_.round()) {
                std::fprintf(stderr, "a floor round failed\n");
                count_failure();
                break;
            }
        }
        pair.floor_ms = (process_cpu_ms() - floor_start) / options_.turns;
        std::printf("window %zu: ours %.2f ms/turn, floor %.2f ms/round, ratio %.2f\n", pairs_.size() + 1, pair.ours_ms,
                    pair.floor_ms, pair.ours_ms / pair.floor_ms);
        std::fflush(stdout);
        {
            std::lock_guard lock(mutex_);
            pairs_.push_back(pair);
        }
        cpu_at_start_ = process_cpu_ms();
    }

    const Options options_;
    Floor& floor_;
    double cpu_at_start_ = 0;  // the worker's alone, after the first turn
    mutable std::mutex mutex_;
    std::vector<Pair> pairs_;
};

}  // namespace

int main(int argc, char** argv)
{
    const std::optional<Options> options = parse(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: turn_floor_bench [--windows N] [--turns K]\n");
        return 2;
    }
    const int turns = options->windows * options->turns + 1;
    // The certificates first, so the service's process shares them; the
    // fork before any thread exists.
    (void)test_certificates();
    ServiceProcess service(kPlanId, turns);
    curl_global_init(CURL_GLOBAL_DEFAULT);

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    TempDataHome data_home;
    QApplication app(argc, argv);
    SmtpSinkServer sink;
    ScopedSmtpRoute route(sink.route());
    ScopedServiceEndpoint use(service.endpoint());
    WorkFiles files;
    const std::string work_bytes = pseudo_random_bytes(kWorkFileBytes, 7);
    const std::string work = files.make("长夜.docx", work_bytes);

    // The message of a turn, composed once for the floor.
    MailContent content{"作者",
                        smtp_test::kSender,
                        "编辑0",
                        "editor0@163.com",
                        "投稿：《长夜》",
                        "<p>编辑0老师：您好！</p><p>冒昧来信，附上拙作《长夜》，约八千字，恳请编辑0老师拨冗一阅。</p>"
                        "<p>此致<br>敬礼！</p>",
                        MailAttachment{"长夜.docx", work_bytes},
                        {},
                        {}};
    Floor floor(sink.route(), service.endpoint(), compose_mime_message(content), files.dir());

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
    auto host = std::make_shared<FloorHost>(view, *options, floor);
    update_plan_file_path(nullptr, kPlanId, work);
    start_tougao_api(
        host, StartValues{{"1234567890", smtp_test::kSender, smtp_test::kAuthCode}, std::to_string(kPlanId), work});
    const int loop_status = app.exec();
    stop_send_email_task();
    while (!wait_until_no_worker(20ms)) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    sped_up.reset();
    {
        std::lock_guard lock(tougao_run_state().mutex);
        tougao_run_state().fields = RunState{};
    }

    std::vector<Pair> pairs = host->pairs();
    std::vector<double> ratios;
    std::vector<double> ours;
    std::vector<double> floors;
    for (const Pair& p : pairs) {
        ratios.push_back(p.ours_ms / p.floor_ms);
        ours.push_back(p.ours_ms);
        floors.push_back(p.floor_ms);
    }
    const auto median = [](std::vector<double> v) {
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    const size_t mails = sink.message_sizes().size();
    const size_t floor_mails = pairs.size() * static_cast<size_t>(options->turns);
    std::printf("mails taken by the sink: %zu (turns %d, floor rounds %zu); floor handshakes resumed: %d\n", mails,
                host->turns(), floor_mails, floor.resumed());
    std::printf("median: ours %.2f ms/turn, floor %.2f ms/round\n", median(ours), median(floors));
    const bool whole = loop_status == 0 && host->failures() == 0 && host->turns() == turns &&
                       mails == static_cast<size_t>(turns) + floor_mails && !pairs.empty();
    if (!whole) std::fprintf(stderr, "the run did not go cleanly; the figures mean nothing\n");
    std::printf("ours/floor: %.2f\n", median(ratios));
    return whole ? 0 : 1;
}
