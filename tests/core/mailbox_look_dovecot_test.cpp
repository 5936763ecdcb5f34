// A look at the mailbox against a real IMAP server (Dovecot) on 127.0.0.1:
// what is fetched on a first look and what a later look leaves alone, seen
// from Dovecot's own protocol log, and that the mailbox stays as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "support/dovecot_test_server.h"
#include "support/imap_test_mails.h"
#include "support/log_capture.h"
#include "support/temp_data_home.h"
#include "support/test_certificates.h"
#include "utils/readEmail/imap_client.h"
#include "utils/readEmail/mailbox_look.h"
#include "utils/readEmail/mailbox_watch_marks.h"

namespace {

using namespace std::chrono;
using namespace imap_test_mails;

// Dovecot takes an APPEND's date only when it is not in the future: the
// mails are dated back from now.
const system_clock::time_point kNow = time_point_cast<seconds>(system_clock::now());

// Goes whole days back from kNow, then hours forward: days_ago(20, 1) lies 19 days and 23 hours
// back. kNow is taken once and cut to whole seconds, so two calls with the same arguments are
// equal and a date that came back from the server can be compared exactly.
system_clock::time_point days_ago(int days, int hour = 0) { return kNow - hours(24 * days) + hours(hour); }

// The date from which the looks read. Mails meant to be found are dated at least an hour after it,
// those meant to be skipped at least five days before it.
const system_clock::time_point kFirstSend = days_ago(20);

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Searches the header bytes only, so text in a body never matches. Gives the first match or
// nullptr; the pointer leads into `mails` and is good only while that vector lives.
const MailboxMail* find_by_header(const std::vector<MailboxMail>& mails, const std::string& part)
{
    for (const MailboxMail& mail : mails) {
        if (contains(mail.header_bytes, part)) return &mail;
    }
    return nullptr;
}

// The comparison is exact, so a media type kept in upper case would not be found. Of several parts
// with one type the first is returned.
const MailboxPart* find_part(const MailboxMail& mail, const std::string& media_type)
{
    for (const MailboxPart& part : mail.parts) {
        if (part.media_type == media_type) return &part;
    }
    return nullptr;
}

// The server outlives the single tests, so mail appended by one is still there for the next. The
// first and last tests use kMailbox, the three between them kMailbox163.
// LaterLooksFetchOnlyWhatIsNew counts the mails of that second mailbox and has to run before
// IdleReportsMailAppendedMeanwhile, which fills the same inbox.
class MailboxLookDovecotTest : public DataHomeTest {
protected:
    static void SetUpTestSuite()
    {
        server_ = std::make_unique<DovecotTestServer>();
        // Two of the eight mails are older than kFirstSend (40 and 60 days); the other six are
        // what a first look has to return.
        server_->append({
            {"INBOX", unrelated("Old newsletter"), days_ago(40)},
            {"INBOX", auto_reply(), days_ago(20, 1)},
            {"INBOX", coremail_bounce(), days_ago(20, 2)},
            {"INBOX", postfix_bounce(), days_ago(20, 3)},
            {"INBOX", reply_with_in_reply_to(), days_ago(19)},
            {"INBOX", unrelated("Sale today"), days_ago(19, 11)},
            {"Junk", unrelated("Old junk"), days_ago(60)},
            {"Junk", reply_without_in_reply_to(), days_ago(18)},
        });
    }
    static void TearDownTestSuite() { server_.reset(); }

    // Leaves `roles` at its default, which reads the inbox and Junk; a test that wants other
    // folders sets it afterwards.
    MailboxLookRequest request(const std::string& mailbox = imap_test::kMailbox) const
    {
        MailboxLookRequest r;
        r.mailbox = mailbox;
        r.code = imap_test::kCode;
        r.since = kFirstSend;
        r.deadline = seconds(20);
        return r;
    }

    static inline std::unique_ptr<DovecotTestServer> server_;
    // Initialised with each test's fixture object, after SetUpTestSuite has filled server_.
    // Starting the server in SetUp would be too late, as members are initialised before SetUp runs
    // and this one dereferences the pointer.
    ScopedImapRoute route_{server_->route()};
};

}  // namespace

TEST_F(MailboxLookDovecotTest, FirstLookReadsInboxAndJunkSinceTheDateAndChangesNothing)
{
    server_->enable_rawlog();
    // Emptied just before the look, so that the lines read further down are those of this look
    // alone.
    server_->clear_rawlog();
    LogCapture log;
    const MailboxLook look = look_at_mailbox(request());
    // The streamed text is evaluated only when the assertion fails, that is, when `failure` holds
    // a value to dereference.
    ASSERT_FALSE(look.failure) << look.failure->text;

    ASSERT_EQ(look.folders.size(), 2u);
    EXPECT_EQ(look.folders[0].wire_name, "INBOX");
    EXPECT_EQ(look.folders[1].wire_name, "Junk");
    EXPECT_EQ(look.folders[1].role, FolderRole::Junk);
    EXPECT_TRUE(look.idle_offered);

    // Five new mails in the inbox, one in Junk; the older ones are not read.
    ASSERT_EQ(look.mails.size(), 6u);
    EXPECT_EQ(find_by_header(look.mails, "Old newsletter"), nullptr);
    EXPECT_EQ(find_by_header(look.mails, "Old junk"), nullptr);
    const MailboxMail* in_junk = find_by_header(look.mails, "<answer.2@example.com>");
    ASSERT_NE(in_junk, nullptr);
    EXPECT_EQ(in_junk->role, FolderRole::Junk);
    EXPECT_EQ(in_junk->internal_date, days_ago(18));
    EXPECT_TRUE(in_junk->parts.empty());  // a reply needs its headers only

    const MailboxMail* reply = find_by_header(look.mails, "<answer.1@example.com>");
    ASSERT_NE(reply, nullptr);
    EXPECT_TRUE(contains(reply->header_bytes, "In-Reply-To: <scrivora.4f1c2a@qq.com>"));
    EXPECT_FALSE(contains(reply->header_bytes, "We will publish it"));  // headers only, no body

    // The 163 bounce: its parts as the report has them, media types in lower case.
    const MailboxMail* bounce = find_by_header(look.mails, "X-CM-Original-Message-ID");
    ASSERT_NE(bounce, nullptr);
    // Has to stop the test on failure, since front() on an empty vector is undefined.
    ASSERT_FALSE(bounce->structure.empty());
    EXPECT_EQ(bounce->structure.front().media_type, "multipart/report");
    const MailboxPart* status = find_part(*bounce, "message/delivery-status");
    ASSERT_NE(status, nullptr);
    // IMAP numbers the children of a multipart from 1: the status is the report's second child.
    // The notice below is "1.1" because the first child is itself a multipart and the text is its
    // first part.
    EXPECT_EQ(status->section, "2");
    EXPECT_TRUE(contains(status->bytes, "Diagnostic-Code: SMTP; SMTP error, RCPT TO: 550 5.1.1"));
    const MailboxPart* notice = find_part(*bounce, "text/plain");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->section, "1.1");
    EXPECT_EQ(notice->charset, "gb2312");
    EXPECT_EQ(notice->encoding, "base64");
    // The bytes are as the server sent them, still in base64 and with the line end. Whoever reads
    // them needs `encoding` first and `charset` after it.
    EXPECT_EQ(notice->bytes, "safHuKOsxPq1xNPKvP6xu83Lu9jAtMHLoa2hrQ==\r\n");
    const MailboxPart* original = find_part(*bounce, "text/rfc822-headers");
    ASSERT_NE(original, nullptr);
    // In IMAP a number with .HEADER names the header of a message enclosed as that part. The
    // original mail is thus fetched without its body, and the part is listed as
    // text/rfc822-headers.
    EXPECT_EQ(original->section, "3.HEADER");
    EXPECT_TRUE(contains(original->bytes, "Message-ID: <scrivora.4f1c2a@qq.com>"));
    EXPECT_FALSE(contains(original->bytes, "Dear editor"));

    const MailboxMail* postfix = find_by_header(look.mails, "Undelivered Mail Returned");
    ASSERT_NE(postfix, nullptr);
    ASSERT_NE(find_part(*postfix, "message/delivery-status"), nullptr);
    EXPECT_TRUE(contains(find_part(*postfix, "text/rfc822-headers")->bytes, "To: editor@example.com"));

    // Only reading commands went to the server, and ID first after the login.
    const auto lines = server_->client_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(contains(lines.front(), " ID (\"name\" \"Scrivora Client\" \"version\" \"")) << lines.front();
    for (const std::string& line : lines) {
        // The blanks keep a verb from matching inside a longer word, while UID STORE and UID COPY
        // are still caught. EXPUNGE has no blank after it because it takes no arguments and may
        // end the line.
        for (const char* verb : {" STORE ", " SELECT ", " SEARCH ", " COPY ", " MOVE ", " EXPUNGE", " APPEND "}) {
            EXPECT_FALSE(contains(line, verb)) << line;
        }
        // Fetching BODY[...] sets \Seen on the server, BODY.PEEK[...] does not. The peeking form
        // does not contain this text, so it passes.
        EXPECT_FALSE(contains(line, "BODY[")) << line;
    }

    // No mail was marked read.
    ImapClient check(server_->route(), seconds(10));
    // These client calls return the failure, so false means success. The look's own lines were
    // copied before this second client connects, which keeps its commands out of the checks above.
    ASSERT_FALSE(check.open());
    ASSERT_FALSE(check.login(imap_test::kMailbox, imap_test::kCode));
    for (const char* folder : {"INBOX", "Junk"}) {
        ImapFolderState state;
        ASSERT_FALSE(check.examine(folder, state));
        std::vector<ImapFetched> flags;
        // The range 1:* covers the whole folder, the mails older than the date included. Asking
        // for FLAGS does not itself set \Seen.
        ASSERT_FALSE(check.fetch("1:*", "(FLAGS)", false, flags));
        for (const ImapFetched& one : flags) {
            ASSERT_NE(one.item("FLAGS"), nullptr);
            for (const ImapValue& flag : one.item("FLAGS")->items) EXPECT_NE(flag.text, "\\Seen") << folder;
        }
    }
    EXPECT_FALSE(check.logout());

    // The log names UIDs and counts, nothing of the mails, and never the code.
    const std::string logged = log.all_text();
    EXPECT_FALSE(contains(logged, imap_test::kCode));
    EXPECT_FALSE(contains(logged, "example.com"));
    EXPECT_FALSE(contains(logged, "Sale today"));
    // Shows that the log was captured at all; on an empty log the three absences above would prove
    // nothing.
    EXPECT_TRUE(contains(logged, "新邮件 5 封，UID ")) << logged;
}

TEST_F(MailboxLookDovecotTest, LaterLooksFetchOnlyWhatIsNew)
{
    const std::string mailbox = imap_test::kMailbox163;
    server_->append({{"INBOX", unrelated("Before"), days_ago(20, 5)}}, mailbox);
    const MailboxLook first = look_at_mailbox(request(mailbox));
    ASSERT_FALSE(first.failure) << first.failure->text;
    ASSERT_EQ(first.mails.size(), 1u);
    // The next look has to start one above this: with 1 seen, it asks for 2:*.
    const uint32_t seen = first.mails[0].uid;

    // Nothing new: not a single FETCH.
    server_->enable_rawlog(mailbox);
    server_->clear_rawlog(mailbox);
    const MailboxLook second = look_at_mailbox(request(mailbox));
    ASSERT_FALSE(second.failure) << second.failure->text;
    EXPECT_TRUE(second.mails.empty());
    // In IMAP `*` stands for the highest UID there is, so a range from seen + 1 to `*` would
    // answer with the old mail again in an unchanged folder. The look has to learn that nothing is
    // new without a FETCH.
    for (const std::string& line : server_->client_lines(mailbox)) EXPECT_FALSE(contains(line, "FETCH")) << line;

    // One new mail: it alone is fetched, from the UID after the one seen.
    server_->append({{"INBOX", reply_with_in_reply_to(), days_ago(17)}}, mailbox);
    server_->clear_rawlog(mailbox);
    const MailboxLook third = look_at_mailbox(request(mailbox));
    ASSERT_FALSE(third.failure) << third.failure->text;
    ASSERT_EQ(third.mails.size(), 1u);
    EXPECT_GT(third.mails[0].uid, seen);
    EXPECT_TRUE(contains(third.mails[0].header_bytes, "<answer.1@example.com>"));
    const auto lines = server_->client_lines(mailbox);
    // Matches up to the opening bracket only, leaving open which items are asked for.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return contains(line, "UID FETCH " + std::to_string(seen + 1) + ":* (");
    }));
    EXPECT_FALSE(contains(server_->server_bytes(mailbox), "Subject: Before"));

    const auto mark = load_folder_mark(mailbox, "INBOX");
    // Two levels: the outer value is missing when the record could not be read, the inner one when
    // the folder has no mark yet.
    ASSERT_TRUE(mark && *mark);
    EXPECT_EQ((*mark)->highest_uid, third.mails[0].uid);
}

// UIDs can be compared only under one UIDVALIDITY. Recreating the folder changes that number,
// which makes the saved highest UID meaningless.
TEST_F(MailboxLookDovecotTest, NewUidValidityReadsTheFolderAfreshFromTheDate)
{
    const std::string mailbox = imap_test::kMailbox163;
    server_->recreate_folder("Junk", mailbox);
    server_->append({{"Junk", unrelated("Junk one"), days_ago(20, 6)}}, mailbox);
    MailboxLookRequest r = request(mailbox);
    // Junk alone, so that mail other tests left in the inbox does not enter the counts.
    r.roles = {FolderRole::Junk};
    const MailboxLook first = look_at_mailbox(r);
    ASSERT_FALSE(first.failure) << first.failure->text;
    ASSERT_EQ(first.mails.size(), 1u);
    ASSERT_EQ(first.folders.size(), 1u);
    EXPECT_FALSE(first.folders[0].uid_validity_changed);

    server_->recreate_folder("Junk", mailbox);
    // One mail on each side of the date: 25 days back is before the 20 of the request, 16 is after
    // it.
    server_->append({{"Junk", unrelated("Junk old"), days_ago(25)}, {"Junk", unrelated("Junk two"), days_ago(16)}},
                    mailbox);
    const MailboxLook second = look_at_mailbox(r);
    ASSERT_FALSE(second.failure) << second.failure->text;
    ASSERT_EQ(second.folders.size(), 1u);
    EXPECT_TRUE(second.folders[0].uid_validity_changed);
    EXPECT_NE(second.folders[0].uid_validity, first.folders[0].uid_validity);
    // The UIDs start again, so the new mail is read whatever its UID; the
    // mail from before the date is not.
    ASSERT_EQ(second.mails.size(), 1u);
    EXPECT_TRUE(contains(second.mails[0].header_bytes, "Junk two"));
    const auto mark = load_folder_mark(mailbox, "Junk");
    ASSERT_TRUE(mark && *mark);
    // The mark has to take over the new number, or the following look would again find it changed
    // and start from the date.
    EXPECT_EQ((*mark)->uid_validity, second.folders[0].uid_validity);
}

TEST_F(MailboxLookDovecotTest, IdleReportsMailAppendedMeanwhile)
{
    const std::string mailbox = imap_test::kMailbox163;
    // Written by the thread and read only after join(), so it needs no lock. `done` is polled
    // while the thread runs and therefore is atomic.
    NewMailWait waited;
    std::atomic<bool> done = false;
    std::thread waiter([&] {
        waited = wait_for_new_mail(mailbox, imap_test::kCode, seconds(8));
        done = true;
    });
    // Mail that was there before the IDLE began is not announced: a mail is
    // appended until the waiter has heard of one.
    for (int i = 0; !done && i < 40; ++i) {
        server_->append({{"INBOX", unrelated("While idle"), days_ago(1)}}, mailbox);
        std::this_thread::sleep_for(milliseconds(50));
    }
    // Must come before the first ASSERT: a failed one returns from the test, and destroying a
    // thread that is still joinable ends the program.
    waiter.join();
    ASSERT_FALSE(waited.failure) << waited.failure->text;
    EXPECT_TRUE(waited.idle_offered);
    EXPECT_TRUE(waited.new_mail);
}

// Last of the suite: Dovecot slows every later login from an address
// that has just failed one.
TEST_F(MailboxLookDovecotTest, RefusedLoginAndUntrustedCertificate)
{
    LogCapture log;
    MailboxLookRequest wrong = request();
    wrong.code = "not-the-code-7Q";
    const MailboxLook refused = look_at_mailbox(wrong);
    ASSERT_TRUE(refused.failure);
    EXPECT_EQ(refused.failure->kind, ImapFailureKind::LoginRefused);
    EXPECT_FALSE(refused.failure->server_text.empty());
    EXPECT_FALSE(contains(refused.failure->text, "not-the-code-7Q"));
    EXPECT_FALSE(contains(log.all_text(), "not-the-code-7Q"));

    // A copy of the route to the same server, differing only in the CA file against which its
    // certificate is checked.
    ImapRoute untrusted = server_->route();
    untrusted.ca_file = test_certificates().other_ca_cert;
    ScopedImapRoute other(untrusted);
    // Sent with the right code, so the failure can come only from the certificate and not from the
    // login.
    const MailboxLook tls = look_at_mailbox(request());
    ASSERT_TRUE(tls.failure);
    EXPECT_EQ(tls.failure->kind, ImapFailureKind::Tls);
}
