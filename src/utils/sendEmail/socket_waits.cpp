/*
 * Turns deadlines, durations and certificates into the plain values that blocking socket code and
 * its messages work with; the functions keep no state between calls.
 */
#include "utils/sendEmail/socket_waits.h"

#include <algorithm>
#include <climits>

int remaining_ms(const QDeadlineTimer& deadline)
{
    // A deadline already past gives 0, and one further off than an int can hold gives INT_MAX.
    return static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 0, INT_MAX));
}

QDeadlineTimer wait_deadline(std::chrono::milliseconds timeout, std::chrono::steady_clock::time_point ends_at)
{
    using namespace std::chrono;
    // With 4.2 ms of the session left this is 5 ms; once the session is over, the clamp below
    // makes it 0.
    const auto left = ceil<milliseconds>(ends_at - steady_clock::now());
    return QDeadlineTimer(std::clamp(left, milliseconds(0), timeout));
}

std::string duration_text(std::chrono::milliseconds timeout)
{
    const auto ms = timeout.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + " 秒";
    return std::to_string(ms) + " 毫秒";
}

CertificateNames names_of(const QSslCertificate& certificate)
{
    CertificateNames names;
    const auto entries = certificate.subjectAlternativeNames();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (it.key() == QSsl::DnsEntry) names.dns_names.push_back(it.value().toStdString());
        if (it.key() == QSsl::IpAddressEntry) names.ip_addresses.push_back(it.value().toStdString());
    }
    for (const QString& cn : certificate.subjectInfo(QSslCertificate::CommonName)) {
        names.common_names.push_back(cn.toStdString());
    }
    return names;
}
