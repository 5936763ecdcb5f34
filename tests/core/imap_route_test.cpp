// Where a look at the mailbox connects: the IMAP host of the mailbox's
// domain, or the environment's route for a known domain.
#include <gtest/gtest.h>

#include "support/dovecot_test_server.h"
#include "utils/readEmail/imap_route.h"

TEST(ImapRoute, HostOfTheMailboxsDomain)
{
    struct Row {
        std::string mailbox;
        std::optional<std::string> host;
    };
    const std::vector<Row> rows{
        {"author@qq.com", "imap.qq.com"},   {"Author@QQ.COM", "imap.qq.com"},      {"author@163.com", "imap.163.com"},
        {"author@gmail.com", std::nullopt}, {"author@scrivora.com", std::nullopt}, {"author", std::nullopt},
        {"author@", std::nullopt},          {"a@b@qq.com", "imap.qq.com"},
    };
    for (const Row& row : rows) {
        const auto route = imap_route_for(row.mailbox);
        // Stops the test on a mismatch, so the host is read below only when both sides have one.
        ASSERT_EQ(route.has_value(), row.host.has_value()) << row.mailbox;
        if (!route) continue;
        EXPECT_EQ(route->host, *row.host);
        EXPECT_EQ(route->port, 993);
        EXPECT_EQ(route->timeout, kImapTimeout);
    }
}

TEST(ImapRoute, TheEnvironmentsRouteForAKnownDomainOnly)
{
    // The override replaces host, port and CA file, but the domain is still checked: gmail.com
    // gets no route even now.
    ScopedImapRoute routed(ImapRoute{"127.0.0.1", 10993, "/tmp/ca.pem", std::chrono::seconds(2)});
    const auto route = imap_route_for("author@163.com");
    ASSERT_TRUE(route);
    EXPECT_EQ(route->host, "127.0.0.1");
    EXPECT_EQ(route->port, 10993);
    EXPECT_EQ(route->ca_file, "/tmp/ca.pem");
    EXPECT_FALSE(imap_route_for("author@gmail.com"));
}
