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

Addresses system_lookup(const std::string& host)
{
    const QHostInfo info = QHostInfo::fromName(QString::fromStdString(host));
    // Qt's own texts are English; the author reads these.
    if (info.error() == QHostInfo::HostNotFound) return fail("域名不存在或无法解析");
    if (info.error() != QHostInfo::NoError) return fail("域名解析失败，请检查网络连接");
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

std::string duration_text(std::chrono::milliseconds limit)
{
    if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " 秒";
    return std::to_string(limit.count()) + " 毫秒";
}

Result<std::vector<QHostAddress>> host_addresses(const std::string& host, const Addresses& found)
{
    if (!found) return fail(found.error());
    std::vector<QHostAddress> addresses;
    for (const std::string& text : *found) {
        QHostAddress address;
        if (address.setAddress(QString::fromStdString(text))) addresses.push_back(address);
    }
    if (addresses.empty()) return fail("没有查到 " + host + " 的地址");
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
        std::thread([pending, resolver, host] {
            Addresses answer = fail("域名解析没有结果");
            try {
                answer = resolver(host);
            } catch (const std::exception& e) {
                answer = fail(std::string("域名解析出错：") + e.what());
            }
            {
                std::lock_guard lock(pending->mutex);
                pending->answer = std::move(answer);
            }
            pending->done_signal.notify_all();
        }).detach();
    } catch (const std::exception& e) {
        return fail("无法开始解析域名 " + host + "（" + e.what() + "）");
    }
    std::unique_lock lock(pending->mutex);
    if (!pending->done_signal.wait_for(lock, limit, [&] { return pending->answer.has_value(); })) {
        return fail("解析域名 " + host + " 超过了 " + duration_text(limit));
    }
    return host_addresses(host, *pending->answer);
}
