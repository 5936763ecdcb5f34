// Figures for the mail sender: composing a mail with a 1 MiB work file, and
// one whole send of such a mail over TLS to the local SMTP test server.
// Prints time per mail and the process's peak memory; no pass or fail.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <sys/resource.h>

#include <cstdio>
#include <memory>

#include "support/smtp_test_server.h"
#include "support/work_files.h"
#include "utils/sendEmail/mime_message.h"
#include "utils/sendEmail/send_email.h"

namespace {

constexpr size_t kWorkFileBytes = 1048576;

long peak_rss_kib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;  // KiB on Linux
}

void BM_ComposeMailWithOneMebibyteFile(benchmark::State& state)
{
    MailContent content;
    content.from_address = "author@qq.com";
    content.to_name = "张编辑";
    content.to_address = "editor@163.com";
    content.subject = "投稿：《长夜》";
    content.html = "<p>张编辑您好：</p><p>附上拙作，请指正。</p>";
    content.attachment = MailAttachment{"作品.docx", pseudo_random_bytes(kWorkFileBytes)};
    // The library runs this function more than once; the first run shows
    // what composing adds to the peak.
    static long growth = -1;
    const long before = peak_rss_kib();
    size_t size = 0;
    for (auto _ : state) {
        const std::string message = compose_mime_message(content);
        size = message.size();
        benchmark::DoNotOptimize(message.data());
    }
    state.counters["message_bytes"] = static_cast<double>(size);
    if (growth < 0) growth = peak_rss_kib() - before;
    state.counters["peak_growth_KiB"] = static_cast<double>(growth);
}
BENCHMARK(BM_ComposeMailWithOneMebibyteFile)->Unit(benchmark::kMillisecond);

void BM_SendMailWithOneMebibyteFileOverTls(benchmark::State& state)
{
    SmtpTestServer server;
    ScopedSmtpRoute route(server.route());
    WorkFiles files;
    const EmailParams params{
        .u_name = "",
        .u_email = smtp_test::kSender,
        .u_email_key = smtp_test::kAuthCode,
        .r_name = "张编辑",
        .r_email = "editor@163.com",
        .subject = "投稿：《长夜》",
        .html_content = "<p>张编辑您好：</p>",
        .attachment = files.make_of_size("作品.docx", kWorkFileBytes),
    };
    // The first mail also loads the TLS library and its plugin, once per
    // process: it is sent before the figures.
    const long before = peak_rss_kib();
    if (const Outcome first = send_email(params); !first.ok) {
        state.SkipWithError(first.message.c_str());
        return;
    }
    const long after_first = peak_rss_kib();
    for (auto _ : state) {
        const Outcome outcome = send_email(params);
        if (!outcome.ok) {
            state.SkipWithError(outcome.message.c_str());
            break;
        }
    }
    state.counters["first_mail_peak_growth_KiB"] = static_cast<double>(after_first - before);
    state.counters["later_mails_peak_growth_KiB"] = static_cast<double>(peak_rss_kib() - after_first);
}
// Wall time: the server's work and the network wait count. The CPU column is
// this process's alone (the server is a process of its own): the client's
// cost of one mail.
BENCHMARK(BM_SendMailWithOneMebibyteFileOverTls)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("peak memory of the process: %ld KiB\n", peak_rss_kib());
    return 0;
}
