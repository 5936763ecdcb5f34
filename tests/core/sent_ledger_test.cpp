#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "api/tougao_api/records/send_record_outbox.h"
#include "api/tougao_api/records/sent_ledger.h"
#include "api/tougao_api/records/sent_mail_guard.h"
#include "api/tougao_api/run/tougao_clock.h"
#include "support/mail_records_on_disk.h"
#include "support/save_failures.h"
#include "support/temp_data_home.h"
#include "utils/fileUtils/json_list_file.h"

namespace {

class SentLedgerTimes : public DataHomeTest {};

}  // namespace

TEST_F(SentLedgerTimes, ATimeTheClockCannotHoldKeepsItsEntry)
{
    // Years the 64-bit nanosecond clock cannot hold; converting them
    // overflowed (the data-files fuzz target's ledger had 1012).
    for (const char* time : {"1012-01-31 10:02:00", "1600-01-01 00:00:00", "2300-01-01 00:00:00"}) {
        SCOPED_TRACE(time);
        const Json entries = Json::array({{{"planid", 57},
                                           {"channelid", 301},
                                           {"bianji_email", "zhang@163.com"},
                                           {"time", time},
                                           {"works_name", "春天的故事"},
                                           {"record", {{"planid", 57}, {"channelid", 301}}}}});
        write_data_file(kSentLedgerFile, entries.dump(4, ' ', false));

        const Result<SentMailHit> lookup = find_sent_mail(57, 301, "zhang@163.com");
        ASSERT_TRUE(lookup.ok()) << lookup.error();
        // A time it cannot read keeps the entry: forgetting a mail is worse.
        ASSERT_TRUE(lookup->found.has_value());
        EXPECT_EQ(lookup->found->channelid, 301);
    }
}

// Age alone never erases a mail nobody else remembers: an entry in flight or
// uncertain, or one whose record the service has not answered, stays however
// old its time; and an entry written after a younger one is as young as that
// one, whatever its own time says (the clock ran years behind when it was
// written). Only an answered mail old by the clock and by the newest entry
// goes, and not while a later entry of its plan is younger by more than the
// keeping time.
TEST_F(SentLedgerTimes, AgeErasesOnlyAnsweredMailsAndNoClockErrorErasesMore)
{
    const TougaoTime now = tougao_now();
    const std::string years_ago = format_local_time(now - std::chrono::hours(24 * 365 * 3));
    const std::string an_hour_ago = format_local_time(now - std::chrono::hours(1));
    const auto with = [](Json entry, const Json& state, const Json& answered) {
        if (!state.is_null()) entry["state"] = state;
        if (!answered.is_null()) entry["record_answered"] = answered;
        return entry;
    };
    const auto entry = [](int channel, const std::string& time) {
        return Json{{"planid", 57},
                    {"channelid", channel},
                    {"bianji_email", "editor" + std::to_string(channel) + "@163.com"},
                    {"time", time},
                    {"works_name", "春天的故事"},
                    {"record", {{"planid", 57}, {"channelid", channel}}}};
    };
    const Json fresh = with(entry(900, an_hour_ago), "sent", true);
    Json fresh_elsewhere = fresh;
    fresh_elsewhere["planid"] = 58;
    fresh_elsewhere["record"]["planid"] = 58;
    const struct {
        const char* what;
        Json ledger;
        bool kept;
    } cases[] = {
        {"in flight", Json::array({with(entry(301, years_ago), "in_flight", false), fresh}), true},
        {"uncertain", Json::array({with(entry(301, years_ago), "uncertain", false), fresh}), true},
        {"accepted, record not answered", Json::array({with(entry(301, years_ago), "sent", false), fresh}), true},
        {"written before the states", Json::array({entry(301, years_ago), fresh}), true},
        {"answered, written after a younger entry", Json::array({fresh, with(entry(301, years_ago), "sent", true)}),
         true},
        {"answered and old by everything", Json::array({with(entry(301, years_ago), "sent", true), fresh_elsewhere}),
         false},
        // The file was begun while the clock ran years behind and every entry
        // before this one is as old: a later entry of its plan years younger
        // is a clock put right, and the address may stand under another of
        // the plan's channels.
        {"answered and old, its plan mailing years later",
         Json::array({with(entry(301, years_ago), "sent", true), fresh}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_data_file(kSentLedgerFile, c.ledger.dump(4, ' ', false));
        const Result<SentMailHit> lookup = find_sent_mail(57, 301, "");
        ASSERT_TRUE(lookup.ok()) << lookup.error();
        EXPECT_EQ(lookup->found.has_value(), c.kept);
        // A change, and the ledger read anew as a fresh start reads it: the
        // same entries, and the new one.
        SentMail other;
        other.planid = 58;
        other.channelid = 1;
        ASSERT_TRUE(add_sent_mail(other).ok());
        forget_ledger_in_memory();
        EXPECT_EQ(find_sent_mail(57, 301, "")->found.has_value(), c.kept);
        EXPECT_TRUE(find_sent_mail(58, 1, "")->found.has_value());
    }
}

// The "sent" state of an accepted mail could not be saved, and the record
// was posted and answered before it could: the answer is noted on the entry
// as it stood, and a later look-up does not queue the record once more.
TEST_F(SentLedgerTimes, AnAnswerFindsTheEntryAFailedSaveLeftInFlight)
{
    SentMail mail;
    mail.planid = 57;
    mail.channelid = 301;
    mail.bianji_email = "zhang@163.com";
    mail.works_name = "春天的故事";
    mail.record = {{"cid", "1"}, {"email", "author@qq.com"}, {"planid", 57}, {"channelid", 301}};
    ASSERT_TRUE(record_mail_in_flight(mail).ok());
    finish_awaiting_verdict();
    PendingRecord pending{{}, mail.works_name, mail.record};
    {
        const ScopedEnvironment full(saves_failing_at(SaveStep::Write, ENOSPC));
        const AcceptedMailSaved saved = record_accepted_mail(mail, pending);
        ASSERT_FALSE(saved.ledger);
    }
    // The record reached the service (posted from memory) and was answered.
    note_record_answered(mail);
    const Result<SentMailHit> in_flight = find_sent_mail(57, 301, "");
    ASSERT_TRUE(in_flight.ok() && in_flight->found) << in_flight.error();
    EXPECT_EQ(in_flight->found->state, SentMailState::InFlight);
    EXPECT_TRUE(in_flight->found->record_answered);

    const Status flushed = flush_unsaved_mail_records();
    ASSERT_TRUE(flushed.ok()) << flushed.error();
    const std::optional<EarlierMail> earlier = look_up_earlier_mail(57, 301, "zhang@163.com", "春天的故事");
    ASSERT_TRUE(earlier.has_value());
    EXPECT_EQ(earlier->mail.state, SentMailState::Sent);
    EXPECT_TRUE(earlier->mail.record_answered);
    EXPECT_EQ(outbox_as_read_now(data_dir()), Json::array());
}

// What is read of a damaged list: the whole entries ahead of the damage, and
// the addresses its unreadable rest still names.
TEST(LedgerSalvage, TheWholeEntriesAheadOfTheDamageAreRead)
{
    const struct {
        const char* what;
        std::string bytes;
        Json entries;
        std::string rest;
    } cases[] = {
        {"cut short in the second entry", "[\n    {\"a\": 1},\n    {\"b\": \"x,]\"", Json::array({{{"a", 1}}}),
         "\n    {\"b\": \"x,]\""},
        {"a string with brackets and escapes", R"([{"a": "]\",["}, 2, {"c)", Json::array({{{"a", "]\",["}}, 2}),
         R"( {"c)"},
        {"a damaged entry between whole ones", R"([1, {"x": tru}, 3])", Json::array({1}), R"( {"x": tru}, 3])"},
        {"a whole list with bytes after it", R"([1, 2]garbage)", Json::array({1, 2}), "garbage"},
        {"no list", R"({"not": "a list"})", Json::array(), R"({"not": "a list"})"},
        {"nothing", "", Json::array(), ""},
        {"not UTF-8 in the second entry", "[1, \"\xFF\"]", Json::array({1}), " \"\xFF\"]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t end = 99;
        const std::vector<Json> entries = readable_list_entries(c.bytes, end);
        EXPECT_EQ(Json(entries), c.entries);
        EXPECT_EQ(c.bytes.substr(end), c.rest);
    }
}

TEST(LedgerSalvage, EveryAddressTheBytesNameIsFoundOnce)
{
    EXPECT_EQ(
        mail_addresses_in(
            R"("bianji_email": "Zhang.San+x@163.com", "email": "author@qq.com"}, {"bianji_email": "zhang.san+x@163.COM", "bianji_email": "wa)"),
        (std::vector<std::string>{"Zhang.San+x@163.com", "author@qq.com"}));
    // Cut inside the domain: what is left still names a mailbox to keep from a second mail.
    EXPECT_EQ(mail_addresses_in(R"("li@vip.qq.)"), std::vector<std::string>{"li@vip.qq"});
    for (const char* none : {"", "@", "a@b", "@163.com", "no address here", "x@.com"}) {
        EXPECT_TRUE(mail_addresses_in(none).empty()) << none;
    }
}

// The ledger keeps each entry's text in short form and lays it out when it
// writes the list: the file is byte for byte what the store writes of it,
// whatever the entries hold (nested and empty values, strings with the
// characters that lay JSON out, escapes, entries that are no objects).
TEST_F(SentLedgerTimes, AListWrittenWholeIsTheStoresFormOfIt)
{
    const Json entries = Json::array({{{"planid", 57},
                                       {"channelid", 301},
                                       {"bianji_email", "zhang@163.com"},
                                       {"time", format_local_time(tougao_now())},
                                       {"works_name", "{\"春\":[1,2]}, a: b\\"},
                                       {"record", {{"planid", 57}, {"channelid", 301}, {"none", Json::object()}}},
                                       {"tags", Json::array({Json::array(), "x\ny", 1.5, nullptr, true})}},
                                      "an entry that is text",
                                      42});
    write_data_file(kSentLedgerFile, entries.dump(4, ' ', false));
    SentMail mail;
    mail.planid = 57;
    mail.channelid = 302;
    mail.bianji_email = "li@163.com";
    mail.record = {{"planid", 57}, {"channelid", 302}};
    ASSERT_TRUE(add_sent_mail(mail).ok());
    // A change is a line of the journal; the list is written whole when the
    // journal is folded into it.
    for (int channel = 1; channel < 256; ++channel) {
        SentMail more;
        more.planid = 58;
        more.channelid = channel;
        ASSERT_TRUE(add_sent_mail(more).ok());
    }

    const std::string written = read_data_file(kSentLedgerFile).value_or("");
    const Json list = Json::parse(written);
    ASSERT_EQ(list.size(), 259u);
    EXPECT_EQ(list[0], entries[0]);
    EXPECT_EQ(list[3]["channelid"], 302);
    EXPECT_EQ(written, list.dump(4, ' ', false));
}

// ---- a long ledger: a change is a line of the journal, not a rewrite ----------

namespace {

class LongLedger : public DataHomeTest {
protected:
    // A ledger of `count` accepted mails of plan 58, as an earlier run left
    // it today (older ones would be dropped for age once a new mail is in).
    void seed(int count)
    {
        const std::string today = format_local_time(tougao_now());
        Json entries = Json::array();
        for (int i = 0; i < count; ++i) {
            entries.push_back({{"planid", 58},
                               {"channelid", 1000 + i},
                               {"bianji_email", "editor" + std::to_string(i) + "@163.com"},
                               {"time", today},
                               {"works_name", "长夜"},
                               {"record", {{"planid", 58}, {"channelid", 1000 + i}}},
                               {"key", "seed" + std::to_string(i)},
                               {"state", "sent"},
                               {"record_answered", true}});
        }
        seeded_ = entries.dump(4, ' ', false);
        write_data_file(kSentLedgerFile, seeded_);
    }

    static SentMail mail(int channel)
    {
        SentMail m;
        m.planid = 57;
        m.channelid = channel;
        m.bianji_email = "new" + std::to_string(channel) + "@163.com";
        m.works_name = "春天的故事";
        m.record = {{"planid", 57}, {"channelid", channel}};
        m.state = SentMailState::InFlight;
        return m;
    }

    std::vector<std::string> journal_lines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(read_data_file(kSentLedgerJournalFile).value_or(""));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // What the program finds once it reads both files again, as a new start would.
    Result<SentMailHit> read_afresh(int channel)
    {
        replace_data_file(kSentLedgerFile, read_data_file(kSentLedgerFile).value_or("[]"));
        return find_sent_mail(57, channel, "");
    }

    std::string seeded_;
};

}  // namespace

TEST_F(LongLedger, AMailCostsJournalLinesAndTheListStaysAsItWas)
{
    seed(300);
    SentMail sent = mail(301);
    ASSERT_TRUE(add_sent_mail(sent).ok());
    ASSERT_TRUE(set_sent_mail_state(sent.key, SentMailState::Sent).ok());
    ASSERT_TRUE(mark_record_answered(57, 301).ok());

    EXPECT_EQ(read_data_file(kSentLedgerFile), seeded_);
    EXPECT_EQ(journal_lines().size(), 3u);
    const Result<SentMailHit> found = read_afresh(301);
    ASSERT_TRUE(found.ok()) << found.error();
    ASSERT_TRUE(found->found.has_value());
    EXPECT_EQ(found->found->state, SentMailState::Sent);
    EXPECT_TRUE(found->found->record_answered);
    EXPECT_EQ(find_sent_mail(58, 1299, "")->found->bianji_email, "editor299@163.com");
}

TEST_F(LongLedger, TheJournalIsFoldedIntoTheListEveryFewHundredLines)
{
    seed(300);
    for (int channel = 1; channel <= 256; ++channel) {
        SentMail sent = mail(channel);
        ASSERT_TRUE(add_sent_mail(sent).ok());
    }
    // Emptied, and kept for the next line: no new name for the folder to sync.
    EXPECT_EQ(read_data_file(kSentLedgerJournalFile), "");
    const Json list = Json::parse(read_data_file(kSentLedgerFile).value_or("[]"));
    ASSERT_EQ(list.size(), 556u);
    EXPECT_EQ(list.back()["channelid"], 256);
    EXPECT_EQ(list.back()["state"], "in_flight");
}

TEST_F(LongLedger, ALineACrashCutShortIsNotAChangeAndTheNextLineTakesItsPlace)
{
    seed(300);
    SentMail first = mail(301);
    ASSERT_TRUE(add_sent_mail(first).ok());
    // The process died in the middle of its next line.
    write_data_file(kSentLedgerJournalFile, read_data_file(kSentLedgerJournalFile).value() + R"({"remove": "se)");
    EXPECT_TRUE(read_afresh(301)->found.has_value());

    SentMail second = mail(302);
    ASSERT_TRUE(add_sent_mail(second).ok());
    const auto lines = journal_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Json::parse(lines[1])["add"]["channelid"], 302);
    EXPECT_TRUE(read_afresh(302)->found.has_value());
}

TEST_F(LongLedger, AFoldCutShortBeforeTheJournalWentAddsNoEntryTwice)
{
    seed(300);
    SentMail sent = mail(301);
    ASSERT_TRUE(add_sent_mail(sent).ok());
    const std::string journal = read_data_file(kSentLedgerJournalFile).value();
    // The list written whole with the mail in it, the journal not yet removed.
    Json list = Json::parse(seeded_);
    list.push_back(Json::parse(journal.substr(0, journal.size() - 1))["add"]);
    replace_data_file(kSentLedgerFile, list.dump(4, ' ', false));

    ASSERT_TRUE(find_sent_mail(57, 301, "")->found.has_value());
    SentMail next = mail(302);
    ASSERT_TRUE(add_sent_mail(next).ok());
    // Folded at last: every mail once.
    for (int i = 0; i < 255; ++i) {
        SentMail more = mail(400 + i);
        ASSERT_TRUE(add_sent_mail(more).ok());
    }
    const Json folded = Json::parse(read_data_file(kSentLedgerFile).value_or("[]"));
    EXPECT_GT(folded.size(), 500u) << "not folded";
    size_t of_301 = 0;
    for (const Json& entry : folded) of_301 += entry["channelid"] == 301 ? 1 : 0;
    EXPECT_EQ(of_301, 1u);
}
