#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "api/tougao_api/engine/submission_turn.h"
#include "api/tougao_api/records/sent_ledger.h"
#include "api/tougao_api/run/turn_checkpoints.h"
#include "engine_test_fixture.h"
#include "support/smtp_test_server.h"
#include "utils/fileUtils/json_list_file.h"

using namespace engine_test;

namespace {

SentMail ledger_mail(const Json& planid, int channelid, const std::string& address, const std::string& sender)
{
    SentMail mail;
    mail.planid = planid;
    mail.channelid = channelid;
    mail.bianji_email = address;
    mail.works_name = kWorksName;
    mail.record = Json{{"cid", kCid}, {"email", sender}, {"planid", planid}, {"channelid", channelid}};
    mail.pingtai = "起点中文网";
    mail.bianji = "张编辑";
    mail.message_id = "<0123456789abcdef0123456789abcdef@qq.com>";
    return mail;
}

class MailOutcomeLedger : public EngineTest {
protected:
    static void SetUpTestSuite() { server_ = new SmtpTestServer(); }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }
    static SmtpTestServer* server_;
};
SmtpTestServer* MailOutcomeLedger::server_ = nullptr;

}  // namespace

// The entry written before the final "." already holds the Message-ID the
// mail then carries, so a bounce of a mail whose verdict never came still
// finds its entry.
TEST_F(MailOutcomeLedger, TheInFlightEntryHoldsTheMessageIdTheMailCarries)
{
    ScopedSmtpRoute route{server_->route()};
    write_data_file(kSentLedgerFile, "[]");
    std::optional<std::string> in_flight_id;
    change_environment([&in_flight_id](Environment& e) {
        e.turn_checkpoint = [&in_flight_id](TurnCheckpoint point) {
            if (point != TurnCheckpoint::MailInFlight) return;
            const Result<std::vector<DatedSentMail>> mails = sent_mails_of_plan(kPlanId);
            if (mails && mails->size() == 1 && mails->front().mail.state == SentMailState::InFlight) {
                in_flight_id = mails->front().mail.message_id;
            }
        };
    });
    const size_t before = server_->messages().size();
    set_run(plan_record(12), Json::array({channel_record(301)}), day_limit_record(), local_time(10, 0));
    send_email_manager();

    const auto mails = server_->messages();
    ASSERT_EQ(mails.size(), before + 1);
    const MimeHeader* header = mails.back().header("Message-ID");
    ASSERT_NE(header, nullptr);
    ASSERT_TRUE(in_flight_id.has_value());
    EXPECT_EQ(*in_flight_id, header->decoded);
    EXPECT_NE(in_flight_id->find("@qq.com>"), std::string::npos);
    const Result<std::vector<DatedSentMail>> after = sent_mails_of_plan(kPlanId);
    ASSERT_TRUE(after.ok()) << after.error();
    ASSERT_EQ(after->size(), 1u);
    EXPECT_EQ(after->front().mail.state, SentMailState::Sent);
    EXPECT_EQ(after->front().mail.message_id, *in_flight_id);
}

// What the mailbox told of a mail is kept in its entry, on disk, in the short
// ledger (rewritten whole) and the long one (a journal line) alike; a fresh
// process reads it back.
TEST_F(MailOutcomeLedger, OutcomesAndTheProvidersIdAreKeptAndReadBack)
{
    for (const size_t others : {size_t{0}, size_t{250}}) {
        SCOPED_TRACE(others);
        Json list = Json::array();
        for (size_t i = 0; i < others; ++i) {
            list.push_back(Json{{"planid", 9},
                                {"channelid", static_cast<int>(i)},
                                {"bianji_email", "e" + std::to_string(i) + "@163.com"},
                                {"time", "2025-01-31 09:00:00"},
                                {"key", "old" + std::to_string(i)},
                                {"state", "sent"}});
        }
        write_data_file(kSentLedgerFile, list.dump(4));
        forget_ledger_in_memory();
        const std::vector<std::pair<int, SentMailOutcome>> cases = {
            {301, {SentMailOutcomeKind::Bounced, "550 5.1.1 User unknown", true, {}, {}}},
            {302, {SentMailOutcomeKind::Replied, {}, false, "2025-01-31 12:00:00", "Re: 投稿：《春天的故事》"}},
            {303, {SentMailOutcomeKind::AutoReplied, {}, false, "2025-01-31 12:01:00", {}}},
        };
        for (const auto& [channel, outcome] : cases) {
            SentMail mail = ledger_mail(kPlanId, channel, "c" + std::to_string(channel) + "@163.com", kSender);
            ASSERT_TRUE(add_sent_mail(mail).ok());
            ASSERT_TRUE(set_sent_mail_outcome(mail.key, outcome).ok());
            ASSERT_TRUE(set_provider_message_id(mail.key, "<tencent_" + std::to_string(channel) + "@qq.com>").ok());
        }
        forget_ledger_in_memory();
        const Result<std::vector<DatedSentMail>> read = sent_mails_of_plan(kPlanId);
        ASSERT_TRUE(read.ok()) << read.error();
        ASSERT_EQ(read->size(), cases.size());
        for (size_t i = 0; i < cases.size(); ++i) {
            EXPECT_EQ((*read)[i].mail.outcome, cases[i].second);
            EXPECT_EQ((*read)[i].mail.provider_message_id, "<tencent_" + std::to_string(cases[i].first) + "@qq.com>");
            EXPECT_EQ((*read)[i].mail.message_id, "<0123456789abcdef0123456789abcdef@qq.com>");
        }
        EXPECT_EQ(sent_mails_from(kSender)->size(), cases.size());
        EXPECT_TRUE(sent_mails_from("other@qq.com")->empty());
    }
}

// The new members are additive: a ledger holding them, and the journal lines
// that set them, read as sound, and every look-up answers as before. (An
// older build keeps an entry's members it does not know and passes over the
// {"key", "set"} line, the same way its replay passes over any line it does
// not know.)
TEST_F(MailOutcomeLedger, TheNewMembersLeaveTheLedgerSoundAndTheLookUpsAsTheyWere)
{
    const Json entry = {{"planid", 57},
                        {"channelid", 301},
                        {"bianji_email", "zhang@163.com"},
                        {"time", "2025-01-31 10:02:00"},
                        {"works_name", kWorksName},
                        {"record", {{"cid", kCid}, {"email", kSender}, {"planid", 57}, {"channelid", 301}}},
                        {"key", "k1"},
                        {"state", "sent"},
                        {"record_answered", true},
                        {"pingtai", "起点中文网"},
                        {"bianji", "张编辑"},
                        {"message_id", "<a@qq.com>"},
                        {"provider_message_id", "<tencent_a@qq.com>"},
                        {"outcome", {{"state", "bounced"}, {"reason", "User unknown"}, {"dead_address", true}}}};
    write_data_file(kSentLedgerFile, Json::array({entry}).dump(4));
    write_data_file(kSentLedgerJournalFile,
                    Json{{"key", "k1"}, {"set", {{"provider_message_id", "<tencent_b@qq.com>"}}}}.dump() + "\n");
    forget_ledger_in_memory();
    const Result<std::optional<LedgerDamage>> damage = ledger_damage_awaiting_answer();
    ASSERT_TRUE(damage.ok()) << damage.error();
    EXPECT_FALSE(damage->has_value());
    const Result<SentMailHit> hit = find_sent_mail(57, 301, "zhang@163.com");
    ASSERT_TRUE(hit.ok()) << hit.error();
    ASSERT_TRUE(hit->found.has_value());
    EXPECT_TRUE(hit->same_channel);
    EXPECT_EQ(hit->found->provider_message_id, "<tencent_b@qq.com>");
    EXPECT_TRUE(dead_address_entry(kSender, " ZHANG@163.com ")->has_value());
    // Only mails from the same mailbox count.
    EXPECT_FALSE(dead_address_entry("other@qq.com", "zhang@163.com")->has_value());
}

// A dead address is skipped by every plan mailed from that mailbox, with the
// skip line; a bounce for another reason keeps nobody from a mail; once the
// author restores the address it is mailed again.
TEST_F(MailOutcomeLedger, ADeadAddressIsSkippedByALaterPlanUntilTheAuthorRestoresIt)
{
    use_fake_sender();
    write_data_file(kSentLedgerFile, "[]");
    SentMail dead = ledger_mail(9, 1, "zhang@163.com", kSender);
    ASSERT_TRUE(add_sent_mail(dead).ok());
    ASSERT_TRUE(set_sent_mail_outcome(dead.key, {SentMailOutcomeKind::Bounced, "User unknown", true, {}, {}}).ok());
    SentMail judged = ledger_mail(9, 2, "li@163.com", kSender);
    ASSERT_TRUE(add_sent_mail(judged).ok());
    ASSERT_TRUE(
        set_sent_mail_outcome(judged.key, {SentMailOutcomeKind::Bounced, "rejected by system", false, {}, {}}).ok());

    set_run(plan_record(12), Json::array({channel_record(301), channel_record(302, "李编辑", 1, "li@163.com")}),
            day_limit_record(), local_time(10, 0));
    send_email_manager();
    send_email_manager();
    // Newest first, as the activity log shows them.
    EXPECT_EQ(host->messages(),
              (std::vector<std::string>{
                  "《春天的故事》投稿成功，平台：起点中文网，编辑：李编辑，邮箱：li@163.com",
                  "《春天的故事》跳过投稿，平台：起点中文网，编辑：张编辑，邮箱：zhang@163.com，原因：该邮箱曾退信"}));
    ASSERT_EQ(sender.sent().size(), 1u);
    EXPECT_EQ(sender.sent()[0].r_email, "li@163.com");

    // The same address from another mailbox is not this mailbox's bounce.
    ASSERT_TRUE(restore_dead_address("other@qq.com", "zhang@163.com").ok());
    EXPECT_TRUE(dead_address_entry(kSender, "zhang@163.com")->has_value());
    ASSERT_TRUE(restore_dead_address(kSender, "zhang@163.com").ok());
    EXPECT_FALSE(dead_address_entry(kSender, "zhang@163.com")->has_value());
    forget_ledger_in_memory();
    EXPECT_FALSE(dead_address_entry(kSender, "zhang@163.com")->has_value());
    const Result<std::vector<DatedSentMail>> kept = sent_mails_of_plan(9);
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept->front().mail.outcome.kind, SentMailOutcomeKind::Bounced);  // the bounce is still shown

    set_run(plan_record(12), Json::array({channel_record(301)}), day_limit_record(), local_time(10, 0));
    send_email_manager();
    ASSERT_EQ(sender.sent().size(), 2u);
    EXPECT_EQ(sender.sent()[1].r_email, "zhang@163.com");
}
