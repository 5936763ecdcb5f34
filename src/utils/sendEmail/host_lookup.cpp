#include "utils/sendEmail/host_lookup.h"

#include <QHostInfo>
#include <QString>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

struct ResolverSeam {
    std::mutex mutex;
    std::optional<HostResolver> resolver;
};

ResolverSeam& resolver_seam()
{
    // Never destroyed: a look-up thread may still ask for it while the process ends.
    static auto* seam = new ResolverSeam;
    return *seam;
}

HostLookup system_lookup(const std::string& host)
{
    const QHostInfo info = QHostInfo::fromName(QString::fromStdString(host));
    if (info.error() != QHostInfo::NoError) return {{}, info.errorString().toStdString()};
    const QList<QHostAddress> addresses = info.addresses();
    if (addresses.isEmpty()) return {{}, "no address for " + host};
    return {{addresses.begin(), addresses.end()}, {}};
}

// What the look-up thread and its caller share; the thread keeps it alive
// after a caller that gave up has gone.
struct PendingLookup {
    std::mutex mutex;
    std::condition_variable done_signal;
    std::optional<HostLookup> answer;
};

std::string duration_text(std::chrono::milliseconds limit)
{
    if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
    return std::to_string(limit.count()) + " ms";
}

}  // namespace

HostLookup look_up_host(const std::string& host, std::chrono::milliseconds limit)
{
    QHostAddress literal;
    if (literal.setAddress(QString::fromStdString(host))) return {{literal}, {}};

    HostResolver resolver = system_lookup;
    {
        std::lock_guard lock(resolver_seam().mutex);
        if (resolver_seam().resolver) resolver = *resolver_seam().resolver;
    }
    auto pending = std::make_shared<PendingLookup>();
    try {
        std::thread([pending, resolver, host] {
            HostLookup answer;
            try {
                answer = resolver(host);
            } catch (const std::exception& e) {
                answer.error = e.what();
            }
            {
                std::lock_guard lock(pending->mutex);
                pending->answer = std::move(answer);
            }
            pending->done_signal.notify_all();
        }).detach();
    } catch (const std::exception& e) {
        return {{}, std::string("cannot start the look-up of ") + host + ": " + e.what()};
    }
    std::unique_lock lock(pending->mutex);
    if (!pending->done_signal.wait_for(lock, limit, [&] { return pending->answer.has_value(); })) {
        return {{}, "looking up " + host + " took longer than " + duration_text(limit)};
    }
    return std::move(*pending->answer);
}

void set_host_resolver_for_tests(std::optional<HostResolver> resolver)
{
    std::lock_guard lock(resolver_seam().mutex);
    resolver_seam().resolver = std::move(resolver);
}
