// One IMAP connection at a time per mailbox in this program: a second
// connection beside an open IDLE or look would double the logins the
// provider counts (QQ limits their frequency) for nothing.
//
//     auto lease = MailboxSessionLease::try_take("author@qq.com");
//     if (!lease) ... another connection to that mailbox is open ...
#pragma once

#include <optional>
#include <string>

class MailboxSessionLease {
public:
    // The lease of `mailbox` (case aside), or nothing while another holds it.
    static std::optional<MailboxSessionLease> try_take(const std::string& mailbox);
    ~MailboxSessionLease();
    MailboxSessionLease(MailboxSessionLease&& other) noexcept;
    MailboxSessionLease& operator=(MailboxSessionLease&&) = delete;
    MailboxSessionLease(const MailboxSessionLease&) = delete;
    MailboxSessionLease& operator=(const MailboxSessionLease&) = delete;

private:
    explicit MailboxSessionLease(std::string key) : key_(std::move(key)) {}
    std::string key_;  // empty once moved from
};
