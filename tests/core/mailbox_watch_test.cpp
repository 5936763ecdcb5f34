// What the program does with the mail a look at the author's mailbox finds,
// against a real IMAP server (Dovecot, one for the suite) holding the
// fixtures of tests/fixtures/mail, and the watch's thread: its first look
// after the first accepted mail, and a refused login against the scripted
// server (one line, one box, no second login).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/tougao_api/mailbox/mailbox_mail_effects.h"
#include "api/tougao_api/mailbox/mailbox_watch.h"
#include "api/tougao_api/mailbox/mailbox_watch_consent.h"
#include "api/tougao_api/records/send_record_outbox.h"
#include "api/tougao_api/records/sent_ledger.h"
#include "config/environment.h"
#include "support/dovecot_test_server.h"
#include "support/event_journal.h"
#include "support/log_capture.h"
#include "support/recording_tougao_host.h"
#include "support/scripted_imap_server.h"
#include "support/temp_data_home.h"
#include "utils/local_time.h"
#include "utils/readEmail/mailbox_look.h"

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

const system_clock::time_point kNow = time_point_cast<seconds>(system_clock::now());
system_clock::time_point days_ago(int days, int hour = 0) { return kNow - hours(24 * days) + hours(hour); }

std::string fixture(const std::string& name)
{
    std::ifstream in(std::string(SCRIVORA_MAIL_FIXTURES_DIR) + "/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// One mail of the ledger, from the author's mailbox, as a run wrote it.
Json entry(const std::string& key, int channel, const std::string& address, const std::string& bianji,
           const std::string& message_id, const std::string& subject, const std::string& state = "sent")
{
    return {
        {"planid", 57},
        {"channelid", channel},
        {"bianji_email", address},
        {"time", format_local_time(days_ago(10))},
        {"works_name", "长夜"},
        {"record", {{"cid", "123456789012"}, {"email", imap_test::kMailbox}, {"planid", 57}, {"channelid", channel}}},
        {"key", key},
        {"state", state},
        {"record_answered", state == "sent"},
        {"pingtai", "起点中文网"},
        {"bianji", bianji},
        {"subject", subject},
        {"message_id", message_id}};
}

const std::string kWhereZhang = "，平台：起点中文网，编辑：张编辑，邮箱：zhang@example.com";
const std::string kWhereLi = "，平台：起点中文网，编辑：李编辑，邮箱：li@example.org";

class MailboxWatchDovecot : public DataHomeTest {
protected:
    static void SetUpTestSuite()
    {
        server_ = std::make_unique<DovecotTestServer>();
        server_->append({
            {"Sent", fixture("sent_copy_qq.eml"), days_ago(10, 1)},
            {"INBOX", fixture("unrelated.eml"), days_ago(9)},
            {"INBOX", fixture("bounce_163_user_unknown.eml"), days_ago(9, 1)},
            {"INBOX", fixture("bounce_163_rejected_by_system.eml"), days_ago(9, 2)},
            {"INBOX", fixture("bounce_postfix.eml"), days_ago(9, 3)},
            {"INBOX", fixture("dsn_delayed.eml"), days_ago(9, 4)},
            {"INBOX", fixture("auto_reply_auto_submitted.eml"), days_ago(8)},
            {"INBOX", fixture("reply_in_reply_to.eml"), days_ago(6)},
            {"Junk", fixture("reply_subject_only.eml"), days_ago(5)},
            {"Junk", fixture("letter_later.eml"), days_ago(2)},
        });
    }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override
    {
        DataHomeTest::SetUp();
        const Json ledger = Json::array({
            // Its verdict never came; QQ filed its copy under an ID of its own.
            entry("e1", 301, "zhang@example.com", "张编辑", "<9a8b7c6d5e4f30211f2e3d4c5b6a7980@qq.com>",
                  "投稿：《长夜》", "uncertain"),
            entry("e2", 302, "mail1@example.com", "王编辑", "<5f1c2a9d0b7e4c3a8d6e2f1a0b9c8d7e@163.com>",
                  "投稿：《长夜》"),
            entry("e3", 303, "mail2@example.com", "赵编辑", "<11112222333344445555666677778888@163.com>",
                  "投稿：《长夜》"),
            entry("e4", 304, "li@example.org", "李编辑", "<4444@qq.com>", "投稿：《长夜》"),
            entry("e5", 305, "ed2@example.org", "钱编辑", "<5555@qq.com>", "投稿：《长夜》"),
            entry("e6", 306, "slow@example.org", "孙编辑", "<6666@qq.com>", "投稿：《长夜》"),
        });
        write_data_file(kSentLedgerFile, ledger.dump(4));
        forget_ledger_in_memory();
        forget_outbox_in_memory();
    }

    static MailboxLook look()
    {
        MailboxLookRequest request;
        request.mailbox = imap_test::kMailbox;
        request.code = imap_test::kCode;
        request.since = days_ago(11);
        request.roles = {FolderRole::Inbox, FolderRole::Junk, FolderRole::Sent};
        request.deadline = 20s;
        return look_at_mailbox(request);
    }

    static SentMail mail_of(const std::string& key)
    {
        const Result<std::vector<DatedSentMail>> mails = sent_mails_of_plan(57);
        if (mails) {
            for (const DatedSentMail& m : *mails) {
                if (m.mail.key == key) return m.mail;
            }
        }
        ADD_FAILURE() << "no entry " << key;
        return {};
    }

    static inline std::unique_ptr<DovecotTestServer> server_;
    ScopedImapRoute route_{server_->route()};
    EventJournal journal_;
    std::shared_ptr<RecordingTougaoHost> host_ = std::make_shared<RecordingTougaoHost>(journal_);
};

}  // namespace

// Every kind of mail is matched to its own entry and acted on: the lines, the
// outcomes, the notices, the Sent copy's evidence; unrelated mail changes
// nothing; a second look fetches nothing already seen.
TEST_F(MailboxWatchDovecot, EachMailIsMatchedToItsEntryWithItsLineAndNotice)
{
    LogCapture log;
    const MailboxLook first = look();
    ASSERT_FALSE(first.failure.has_value()) << first.failure->text;
    ASSERT_EQ(first.mails.size(), 10u);
    const MailboxFindings found = act_on_mailbox_mails(imap_test::kMailbox, first.mails, host_);
    EXPECT_EQ(found.sent_copies, 1);
    EXPECT_EQ(found.bounces, 4);
    EXPECT_EQ(found.auto_replies, 1);
    EXPECT_EQ(found.replies, 2);
    EXPECT_EQ(found.letters, 1);
    EXPECT_EQ(found.unrelated, 1);

    // The uncertain mail whose copy is in Sent is sent, its record queued
    // for the service; the provider's ID is kept, and the reply naming it is
    // found by it.
    const SentMail zhang = mail_of("e1");
    EXPECT_EQ(zhang.state, SentMailState::Sent);
    EXPECT_EQ(zhang.provider_message_id, "<tencent_3C1F6A0E2B7D4C5A9E8F7061D2C3B4A5@qq.com>");
    const Json pending = Json::parse(read_data_file(kPendingRecordsFile).value_or("[]"));
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0]["record"]["channelid"], 301);
    EXPECT_EQ(zhang.outcome.kind, SentMailOutcomeKind::Replied);
    EXPECT_EQ(zhang.outcome.time, format_local_time(days_ago(6)));
    EXPECT_FALSE(zhang.outcome.subject.empty());

    const SentMail dead = mail_of("e2");
    EXPECT_EQ(dead.outcome.kind, SentMailOutcomeKind::Bounced);
    EXPECT_TRUE(dead.outcome.dead_address);
    EXPECT_EQ(dead.outcome.reason,
              "SMTP error, RCPT TO: 550 5.1.1 <mail1@example.com>: Recipient address rejected: User unknown");
    const SentMail judged = mail_of("e3");
    EXPECT_EQ(judged.outcome.kind, SentMailOutcomeKind::Bounced);
    EXPECT_FALSE(judged.outcome.dead_address);
    EXPECT_TRUE(mail_of("e5").outcome.dead_address);
    EXPECT_EQ(mail_of("e6").outcome.kind, SentMailOutcomeKind::None);  // delayed: a note only
    const SentMail li = mail_of("e4");
    EXPECT_EQ(li.outcome.kind, SentMailOutcomeKind::Replied);  // the letter after it changes nothing
    EXPECT_EQ(li.outcome.subject, "Re: 投稿：《长夜》");

    const std::vector<std::string> lines = host_->messages();
    EXPECT_EQ(lines.size(), 9u);
    EXPECT_TRUE(contains(lines, "《长夜》投递结果未知的邮件已在邮箱的「已发送」中找到，记为已投递" + kWhereZhang));
    EXPECT_TRUE(contains(lines, "《长夜》投稿被退回，平台：起点中文网，编辑：王编辑，邮箱：mail1@example.com，原因：" +
                                    dead.outcome.reason));
    EXPECT_TRUE(contains(lines,
                         "《长夜》投稿被退回，平台：起点中文网，编辑：赵编辑，邮箱：mail2@example.com，原因："
                         "rejected by system"));
    EXPECT_TRUE(contains(lines, "《长夜》投稿被退回，平台：起点中文网，编辑：钱编辑，邮箱：ed2@example.org，原因：" +
                                    mail_of("e5").outcome.reason));
    EXPECT_TRUE(contains(lines, "《长夜》收到自动回复" + kWhereZhang));
    EXPECT_TRUE(contains(lines, "《长夜》收到编辑回复" + kWhereZhang + "，主题：" + zhang.outcome.subject));
    EXPECT_TRUE(contains(lines, "《长夜》收到编辑回复" + kWhereLi + "，主题：Re: 投稿：《长夜》"));
    const auto with_prefix = [&lines](const std::string& prefix) {
        return std::count_if(lines.begin(), lines.end(),
                             [&prefix](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    };
    EXPECT_EQ(with_prefix("《长夜》收到编辑来信" + kWhereLi + "，主题："), 1);
    EXPECT_EQ(with_prefix("《长夜》投稿邮件暂时未能送达，对方服务器仍在重试，平台：起点中文网，编辑：孙编辑，邮箱："
                          "slow@example.org，说明："),
              1);
    // Nothing of the unrelated mail anywhere, the diagnostic log included
    // (its UID only), and never the code.
    for (const std::string& line : lines) EXPECT_EQ(line.find("news"), std::string::npos) << line;
    for (const char* trace : {"news@shop.example", "news-0001", "本周优惠", imap_test::kCode}) {
        EXPECT_EQ(log.all_text().find(trace), std::string::npos) << trace;
    }

    // Notices for the replies and the letter, none for the auto-reply.
    const auto notices = host_->author_notices();
    ASSERT_EQ(notices.size(), 3u);
    for (const auto& [works, reason] : notices) EXPECT_EQ(works, "长夜");
    EXPECT_EQ(notices[0].second, "收到编辑张编辑（起点中文网）的回复");

    // A second look fetches nothing already seen: the server sends none of
    // those mails' bytes again.
    server_->enable_rawlog();
    server_->clear_rawlog();
    const MailboxLook second = look();
    ASSERT_FALSE(second.failure.has_value()) << second.failure->text;
    EXPECT_TRUE(second.mails.empty());
    const std::string served = server_->server_bytes();
    EXPECT_FALSE(served.empty());
    for (const char* id : {"reply-0001", "news-0001", "letter-0003", "tencent_3C1F"}) {
        EXPECT_EQ(served.find(id), std::string::npos) << id;
    }
    act_on_mailbox_mails(imap_test::kMailbox, second.mails, host_);
    EXPECT_EQ(host_->messages().size(), lines.size());
}

namespace {

// The engine's clock for the watch, moved by the test.
struct MovedClock {
    std::shared_ptr<std::atomic<int64_t>> seconds =
        std::make_shared<std::atomic<int64_t>>(duration_cast<std::chrono::seconds>(kNow.time_since_epoch()).count());
    void advance(std::chrono::seconds by) { *seconds += by.count(); }
    std::function<system_clock::time_point()> function() const
    {
        return [s = seconds] { return system_clock::time_point(std::chrono::seconds(s->load())); };
    }
};

// Waits (up to 20 s of real time) until `done`.
template <typename Done>
bool eventually(Done done)
{
    for (int i = 0; i < 2000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

void fast_pace(Environment& e)
{
    e.mailbox_watch_pace.step = 2ms;
    // An IDLE of the watch lasts so long in real time.
    e.mailbox_watch_pace.idle_relogin = 100ms;
}

}  // namespace

// The thread looks only once the first mail of the run was accepted, and
// only minutes after it; it stops when asked.
TEST_F(MailboxWatchDovecot, TheWatchLooksMinutesAfterTheFirstAcceptedMail)
{
    MovedClock clock;
    ScopedEnvironment paced([now = clock.function()](Environment& e) {
        e.clock = now;
        fast_pace(e);
    });
    mailbox_watch_login_accepted(imap_test::kMailbox, imap_test::kCode, host_);
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(host_->messages().empty());
    mailbox_watch_mail_accepted();
    clock.advance(4min);
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(host_->messages().empty());
    clock.advance(2min);
    EXPECT_TRUE(eventually([this] { return host_->messages().size() >= 9; }));
    // The Sent folder was read with it: the uncertain mail is sent.
    EXPECT_EQ(mail_of("e1").state, SentMailState::Sent);
    stop_mailbox_watch();
    EXPECT_TRUE(eventually([] { return !mailbox_watch_running(); }));
}

// A refused IMAP login: one line and one box saying what to do, and no
// second login, however long the watch goes on, until the code changes.
TEST(MailboxWatchRefusedLogin, OneBoxAndNoSecondLogin)
{
    TempDataHome home;
    ScriptedImapOptions script;
    script.profile = "qq";
    script.login_refusal =
        "Login fail. Account is abnormal, service is not open, password is incorrect, login "
        "frequency limited, or system is busy.";
    ScriptedImapServer server(script);
    ScopedImapRoute route(server.route());
    MovedClock clock;
    ScopedEnvironment paced([now = clock.function()](Environment& e) {
        e.clock = now;
        fast_pace(e);
    });
    EventJournal journal;
    auto host = std::make_shared<RecordingTougaoHost>(journal);
    const auto logins = [&server] {
        const std::vector<std::string> commands = server.commands();
        return std::count_if(commands.begin(), commands.end(),
                             [](const std::string& line) { return line.find(" LOGIN ") != std::string::npos; });
    };

    mailbox_watch_login_accepted(imap_test::kMailbox, imap_test::kCode, host);
    mailbox_watch_mail_accepted();
    clock.advance(6min);
    ASSERT_TRUE(eventually([&host] { return !host->warnings().empty(); }));
    EXPECT_TRUE(eventually([] { return !mailbox_watch_running(); }));
    clock.advance(2h);
    mailbox_watch_mail_accepted();
    std::this_thread::sleep_for(50ms);
    // The same credentials again (a new start): still no login.
    mailbox_watch_login_accepted(imap_test::kMailbox, imap_test::kCode, host);
    mailbox_watch_mail_accepted();
    clock.advance(1h);
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(mailbox_watch_running());
    EXPECT_EQ(logins(), 1);
    const auto warnings = host->warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].first, "提示");
    EXPECT_NE(warnings[0].second.find("开启IMAP服务"), std::string::npos);
    EXPECT_NE(warnings[0].second.find("重新获取授权码"), std::string::npos);
    EXPECT_EQ(host->messages(), std::vector<std::string>{warnings[0].second});
    // The code never appears in what the author sees.
    EXPECT_EQ(warnings[0].second.find(imap_test::kCode), std::string::npos);

    // A new code is tried.
    mailbox_watch_login_accepted(imap_test::kMailbox, "another-code", host);
    mailbox_watch_mail_accepted();
    clock.advance(6min);
    EXPECT_TRUE(eventually([&] { return logins() == 2; }));
    stop_mailbox_watch();
    EXPECT_TRUE(eventually([] { return !mailbox_watch_running(); }));
    forget_mailbox_watch_state();
}

TEST(MailboxWatchConsent, TheAnswerIsKeptInTheDataDirectory)
{
    TempDataHome home;
    EXPECT_FALSE(mailbox_watch_consent().has_value());
    ASSERT_TRUE(save_mailbox_watch_consent(true).ok());
    EXPECT_EQ(mailbox_watch_consent(), std::optional<bool>(true));
    ASSERT_TRUE(save_mailbox_watch_consent(false).ok());
    EXPECT_EQ(mailbox_watch_consent(), std::optional<bool>(false));
}

// Where the server offers no IDLE (163): a look at most every 15 minutes by
// the engine's clock, however many mails are accepted meanwhile.
TEST(MailboxWatchPaceTest, WithoutIdleALookIsAtMostEveryQuarterOfAnHour)
{
    TempDataHome home;
    ScriptedImapOptions script;
    script.profile = "163";
    ScriptedImapServer server(script);
    ScopedImapRoute route(server.route());
    MovedClock clock;
    ScopedEnvironment paced([now = clock.function()](Environment& e) {
        e.clock = now;
        fast_pace(e);
    });
    EventJournal journal;
    auto host = std::make_shared<RecordingTougaoHost>(journal);
    const auto logins = [&server] {
        const std::vector<std::string> commands = server.commands();
        return std::count_if(commands.begin(), commands.end(),
                             [](const std::string& line) { return line.find(" LOGIN ") != std::string::npos; });
    };

    mailbox_watch_login_accepted(imap_test::kMailbox163, imap_test::kCode, host);
    mailbox_watch_mail_accepted();
    clock.advance(5min);
    ASSERT_TRUE(eventually([&] { return logins() == 1; }));
    // Mails accepted meanwhile ask for their Sent copies: still no login
    // before the quarter of an hour is over.
    mailbox_watch_mail_accepted();
    clock.advance(10min);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(logins(), 1);
    clock.advance(5min);
    EXPECT_TRUE(eventually([&] { return logins() == 2; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(logins(), 2);
    stop_mailbox_watch();
    EXPECT_TRUE(eventually([] { return !mailbox_watch_running(); }));
    EXPECT_TRUE(host->warnings().empty());
}
