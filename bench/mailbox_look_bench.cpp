// Figures for a look at the mailbox against the tests' Dovecot: a folder of
// 20,000 mails with 50 new ones costs what a folder of 50 costs, in bytes
// read from the server and in the client's CPU time, because only the new
// UIDs are fetched; and what the first look at the big folder costs, which
// finds the mail since a date by the mails' INTERNALDATE. The bytes come
// from Dovecot's own protocol log. No pass or fail.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/dovecot_test_server.h"
#include "support/imap_test_mails.h"
#include "support/temp_data_home.h"
#include "utils/readEmail/mailbox_look.h"
#include "utils/readEmail/mailbox_watch_marks.h"

namespace {

using namespace std::chrono;

constexpr int kOldMails = 20000;
constexpr int kNewMails = 50;

const system_clock::time_point kNow = time_point_cast<seconds>(system_clock::now());
const system_clock::time_point kCut = kNow - hours(24 * 10);

struct Mailboxes {
    std::unique_ptr<TempDataHome> home = std::make_unique<TempDataHome>();
    std::unique_ptr<DovecotTestServer> server = std::make_unique<DovecotTestServer>();
    std::unique_ptr<ScopedImapRoute> route;
    FolderMark big_seen;    // the big folder read up to its old mail
    FolderMark small_seen;  // the small folder never read
};

MailboxLookRequest request(const std::string& mailbox, system_clock::time_point since)
{
    MailboxLookRequest r;
    r.mailbox = mailbox;
    r.code = imap_test::kCode;
    r.since = since;
    r.roles = {FolderRole::Inbox};
    r.deadline = minutes(2);
    return r;
}

std::vector<DovecotTestServer::Mail> mails(int count, system_clock::time_point from, const std::string& tag)
{
    std::vector<DovecotTestServer::Mail> out;
    out.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        out.push_back({"INBOX", imap_test_mails::unrelated(tag + " " + std::to_string(i)), from + minutes(i)});
    }
    return out;
}

// Made by the first benchmark that runs; main() stops the server.
std::unique_ptr<Mailboxes>& held()
{
    static std::unique_ptr<Mailboxes> mailboxes;
    return mailboxes;
}

Mailboxes& mailboxes()
{
    if (!held()) {
        auto m = std::make_unique<Mailboxes>();
        m->route = std::make_unique<ScopedImapRoute>(m->server->route(seconds(30)));
        m->server->deliver(mails(kOldMails, kCut - hours(24 * 60), "old"), imap_test::kMailbox);
        // The old mail gets its UIDs before the new one arrives.
        const MailboxLook indexed = look_at_mailbox(request(imap_test::kMailbox, kNow));
        if (indexed.failure || indexed.folders.empty()) throw std::runtime_error("the first look failed");
        m->big_seen = load_folder_mark(imap_test::kMailbox, "INBOX")->value();
        m->server->deliver(mails(kNewMails, kCut + hours(1), "new"), imap_test::kMailbox);
        m->server->deliver(mails(kNewMails, kCut + hours(1), "new"), imap_test::kMailbox163);
        const MailboxLook small = look_at_mailbox(request(imap_test::kMailbox163, kNow));
        if (small.failure || small.folders.empty()) throw std::runtime_error("the small folder's look failed");
        m->small_seen = {small.folders[0].uid_validity, 0};
        m->server->enable_rawlog(imap_test::kMailbox);
        m->server->enable_rawlog(imap_test::kMailbox163);
        held() = std::move(m);
    }
    return *held();
}

void look(benchmark::State& state, const std::string& mailbox, const std::optional<FolderMark>& seen)
{
    Mailboxes& m = mailboxes();
    size_t fetched = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        m.server->clear_rawlog(mailbox);
        if (seen) {
            (void)save_folder_mark(mailbox, "INBOX", *seen);
        } else {
            std::filesystem::remove(m.home->data_dir() / kMailboxWatchFile);
        }
        state.ResumeTiming();
        const MailboxLook result = look_at_mailbox(request(mailbox, kCut));
        if (result.failure) state.SkipWithError(result.failure->text.c_str());
        fetched = result.mails.size();
        state.PauseTiming();
        bytes = m.server->server_bytes(mailbox).size();
        state.ResumeTiming();
    }
    state.counters["mails_fetched"] = static_cast<double>(fetched);
    state.counters["bytes_read"] = static_cast<double>(bytes);
}

void BM_LaterLookFolderOf20000With50New(benchmark::State& state)
{
    look(state, imap_test::kMailbox, mailboxes().big_seen);
}
BENCHMARK(BM_LaterLookFolderOf20000With50New)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_LaterLookFolderOf50(benchmark::State& state) { look(state, imap_test::kMailbox163, mailboxes().small_seen); }
BENCHMARK(BM_LaterLookFolderOf50)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_FirstLookFolderOf20000With50SinceTheDate(benchmark::State& state)
{
    look(state, imap_test::kMailbox, std::nullopt);
}
BENCHMARK(BM_FirstLookFolderOf20000With50SinceTheDate)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    held().reset();  // the Dovecot server, stopped by its PID
    return 0;
}
