/*
 * Resolves a host name on a detached thread while the caller waits for a limited time.
 * look_up_host answers address literals at once; otherwise it picks a resolver, starts the thread
 * and waits on a PendingLookup that both sides own. The resolver's text answer is turned into
 * QHostAddress values on the caller's side.
 */
#include "utils/sendEmail/host_lookup.h"

#include <QHostInfo>
#include <QString>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "config/environment.h"

namespace {

using Addresses = Result<std::vector<std::string>>;

// Blocks until Qt has an answer, so it is meant to run on the look-up thread.
Addresses system_lookup(const std::string& host)
{
    const QHostInfo info = QHostInfo::fromName(QString::fromStdString(host));
    if (info.error() != QHostInfo::NoError) return fail(info.errorString().toStdString());
    std::vector<std::string> addresses;
    for (const QHostAddress& address : info.addresses()) addresses.push_back(address.toString().toStdString());
    return addresses;
}

// What the look-up thread and its caller share; the thread keeps it alive
// after a caller that gave up has gone.
struct PendingLookup {
    std::mutex mutex;
    std::condition_variable done_signal;
    std::optional<Addresses> answer;
};

// 5000 ms reads "5 s", 1500 ms reads "1500 ms".
std::string duration_text(std::chrono::milliseconds limit)
{
    if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
    return std::to_string(limit.count()) + " ms";
}

Result<std::vector<QHostAddress>> host_addresses(const std::string& host, const Addresses& found)
{
    if (!found) return fail(found.error());
    std::vector<QHostAddress> addresses;
    for (const std::string& text : *found) {
        QHostAddress address;
        // Text that is not an address is skipped; only when nothing usable remains does the
        // look-up fail.
        if (address.setAddress(QString::fromStdString(text))) addresses.push_back(address);
    }
    if (addresses.empty()) return fail("no address for " + host);
    return addresses;
}

}  // namespace

Result<std::vector<QHostAddress>> look_up_host(const std::string& host, std::chrono::milliseconds limit)
{
    QHostAddress literal;
    if (literal.setAddress(QString::fromStdString(host))) return std::vector<QHostAddress>{literal};

    std::function<Addresses(const std::string&)> resolver = environment()->host_resolver;
    if (!resolver) resolver = system_lookup;
    auto pending = std::make_shared<PendingLookup>();
    try {
        // The lambda captures copies, since the caller's `host` may be gone before the resolver
        // returns.
        std::thread([pending, resolver, host] {
            Addresses answer = fail("the look-up gave no answer");
            try {
                answer = resolver(host);
            } catch (const std::exception& e) {
                // An exception that left the thread function would end the whole program, so it
                // becomes a failed answer.
                answer = fail(e.what());
            }
            {
                // The resolver has already finished here: the lock covers just the hand-over, and
                // a slow look-up cannot hold up the caller's time-out.
                std::lock_guard lock(pending->mutex);
                pending->answer = std::move(answer);
            }
            pending->done_signal.notify_all();
        }).detach();
    } catch (const std::exception& e) {
        return fail(std::string("cannot start the look-up of ") + host + ": " + e.what());
    }
    std::unique_lock lock(pending->mutex);
    // The predicate covers an answer stored before the wait began as well as spurious wake-ups.
    if (!pending->done_signal.wait_for(lock, limit, [&] { return pending->answer.has_value(); })) {
        return fail("looking up " + host + " took longer than " + duration_text(limit));
    }
    // `lock` is still held while the answer is read.
    return host_addresses(host, *pending->answer);
}
