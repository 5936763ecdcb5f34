#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "api/tougao_api/engine/letter.h"
#include "api/tougao_api/engine/submission_turn.h"
#include "api/tougao_api/records/sent_ledger.h"
#include "api/tougao_api/run/run_state.h"
#include "engine_test_fixture.h"
#include "support/smtp_test_server.h"

using namespace std::chrono_literals;
using namespace engine_test;

namespace {

const std::string kSentLine = "《春天的故事》投稿成功，平台：起点中文网，编辑：张编辑，邮箱：zhang@163.com";
// An address the test server refuses at RCPT TO, as for a mailbox that does not exist.
constexpr const char* kRefusedEditor = "gone@163.com";
const std::string kRecordBody = R"({"cid":"123456789012","email":"author@qq.com","planid":57,"channelid":301})";

// Counts without overlap by continuing after each match. `part` must not be empty, or the search
// would never move on.
size_t count_of(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Returns the first part of that type, or null if there is none. The pointer leads into `mail` and
// is good only as long as that lives.
const MimePart* part_of_type(const ReceivedMail& mail, const std::string& content_type)
{
    for (const auto& part : mail.parts) {
        if (part.content_type == content_type) return &part;
    }
    return nullptr;
}

// The turn against the real SMTP test server and the fake service.
class SubmissionTurn : public EngineTest {
protected:
    // One server for all tests of the suite, with one address set up to be refused. Its list of
    // mails grows from test to test, which is why mails_before_ exists.
    static void SetUpTestSuite()
    {
        SmtpServerOptions options;
        options.refused_recipients[kRefusedEditor] = "550 Mailbox not found";
        server_ = new SmtpTestServer(options);
    }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }

    // A new window for each case of a table, so its lines are the case's own.
    void new_host() { host = std::make_shared<RecordingTougaoHost>(journal); }
    // The cases of a table mail the same editors; each mails them afresh,
    // not as a second mail the ledger would stop.
    // An empty ledger, not none: a ledger gone beside an outbox counts as damaged.
    void forget_earlier_mails() { write_data_file(kSentLedgerFile, "[]"); }

    // The order matters: the ledger is cleared before the turn that would consult it, and the
    // mails are counted last, right before the turn, so that new_mails sees this turn's mails and
    // no others.
    void run_turn(const Json& channels, const Json& day_limit = day_limit_record())
    {
        forget_earlier_mails();
        set_run(plan_record(12), channels, day_limit, local_time(10, 0));
        mails_before_ = server_->messages().size();
        send_email_manager();
    }

    std::vector<ReceivedMail> new_mails() const
    {
        auto all = server_->messages();
        return {all.begin() + static_cast<std::ptrdiff_t>(mails_before_), all.end()};
    }

    static SmtpTestServer* server_;
    // Read from the shared server when each test object is built; this works because googletest
    // calls SetUpTestSuite before the first of them.
    ScopedSmtpRoute route{server_->route()};
    size_t mails_before_ = 0;
};

SmtpTestServer* SubmissionTurn::server_ = nullptr;

// Opened as binary so that no byte is changed and the hash can match the attachment received. A
// file that cannot be opened gives an empty string.
std::string file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(LetterAndStatus, ThePlaceholderTakesTheEditorsNameEverywhere)
{
    EXPECT_EQ(fill_letter("<p>无占位</p>", "张编辑"), "<p>无占位</p>");
    EXPECT_EQ(fill_letter("{{AI会补全昵称}}您好，{{AI会补全昵称}}，再见{{AI会补全昵称}}", "张编辑"),
              "张编辑您好，张编辑，再见张编辑");
    EXPECT_EQ(fill_letter("<p>{{AI会补全昵称}}老师</p>", ""), "<p>老师</p>");
    // A name that is itself the placeholder is left as it is: inserted text is not searched again,
    // so the replacement cannot run for ever.
    EXPECT_EQ(fill_letter("{{AI会补全昵称}}", "{{AI会补全昵称}}"), "{{AI会补全昵称}}");
}

// A value of another type, null, or no status at all means the editor still takes manuscripts, so
// the text "0" does not stop a mail. The number 2.0 counts as 2.
TEST(LetterAndStatus, OnlyTheNumbersZeroAndTwoMeanStoppedTakingManuscripts)
{
    const struct {
        Json channel;
        bool stopped;
    } cases[] = {
        {{{"shougao_status", 0}}, true},        {{{"shougao_status", 2}}, true},   {{{"shougao_status", 1}}, false},
        {{{"shougao_status", nullptr}}, false}, {Json::object(), false},           {{{"shougao_status", "0"}}, false},
        {{{"shougao_status", 3}}, false},       {{{"shougao_status", 2.0}}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(stopped_taking_manuscripts(c.channel), c.stopped) << c.channel.dump();
}

// Follows one successful turn through all its effects. The second channel is there to show that a
// turn mails one editor only and leaves the rest for later turns.
TEST_F(SubmissionTurn, MailsTheFirstEditorWithTheNameFilledInCountsAndReportsIt)
{
    run_turn(Json::array({channel_record(301), channel_record(302, "李编辑", 1, "li@163.com")}));

    const auto mails = new_mails();
    ASSERT_EQ(mails.size(), 1u);
    const ReceivedMail& mail = mails[0];
    EXPECT_EQ(mail.login, kSender);
    EXPECT_EQ(mail.rcpt_tos, std::vector<std::string>{"zhang@163.com"});
    EXPECT_EQ(mail.header("To")->decoded, "张编辑 <zhang@163.com>");
    EXPECT_EQ(mail.header("Subject")->decoded, kSubject);
    const MimePart* letter = part_of_type(mail, "text/html");
    ASSERT_NE(letter, nullptr);
    // The letter has the placeholder in three places; the zero on the next line shows that none
    // was left over.
    EXPECT_EQ(count_of(letter->text, "张编辑老师"), 3u);
    EXPECT_EQ(count_of(letter->text, "{{AI会补全昵称}}"), 0u);
    const MimePart* work = part_of_type(mail, "application/octet-stream");
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(work->filename, "春天的故事.docx");
    // Comparing hashes proves that the attachment arrived byte for byte, after encoding, transport
    // and decoding.
    EXPECT_EQ(work->sha256, sha256_hex(file_bytes(work_file)));

    EXPECT_EQ(host->messages(), std::vector<std::string>{kSentLine});
    // The mailed channel is gone from the list, so the next turn begins with the second editor.
    EXPECT_EQ(run_channels(), Json::array({channel_record(302, "李编辑", 1, "li@163.com")}));
    EXPECT_EQ(host->decremented(), std::vector<Json>{57});
    EXPECT_EQ(run_day_limit(), day_limit_record(1, 5, 1, 10));

    const auto posts = service.requests_to(kSendRecordPath);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].body, kRecordBody);
    EXPECT_TRUE(log.has("DEBUG", "发送邮件成功，更新发送记录-请求参数：" + kRecordBody));
    EXPECT_TRUE(log.has("DEBUG", "更新发送记录成功"));
    // The letter is logged with the name already filled in, while the authorization code appears
    // only as asterisks.
    EXPECT_TRUE(log.has("DEBUG", R"(投稿邮件参数：{"u_name":"","u_email":"author@qq.com","u_email_key":"******",)"
                                 R"("r_name":"张编辑","r_email":"zhang@163.com","subject":"投稿：《春天的故事》",)"
                                 R"("html_content":"<p>张编辑老师：您好！</p><p>附上拙作，请张编辑老师指正。</p>)"
                                 R"(<p>祝张编辑老师工作顺利</p>","attachment":")" +
                                     work_file + "\"}"));
    // The service accepted the record, so nothing may be kept back for posting later.
    EXPECT_EQ(pending_records(), Json::array());
}

TEST_F(SubmissionTurn, AnEditorWithoutANameGetsTheLetterWithoutOne)
{
    // Null and an empty text must behave the same: the To header holds the bare address, the
    // greeting begins at "老师", and the report leaves the name blank.
    for (const Json& bianji : {Json(nullptr), Json("")}) {
        SCOPED_TRACE(bianji.dump());
        new_host();
        run_turn(Json::array({channel_record(301, bianji)}));

        const auto mails = new_mails();
        ASSERT_EQ(mails.size(), 1u);
        EXPECT_EQ(mails[0].header("To")->decoded, "zhang@163.com");
        EXPECT_EQ(count_of(part_of_type(mails[0], "text/html")->text, "<p>老师：您好！</p>"), 1u);
        EXPECT_EQ(host->messages(),
                  std::vector<std::string>{"《春天的故事》投稿成功，平台：起点中文网，编辑：，邮箱：zhang@163.com"});
    }
}

TEST_F(SubmissionTurn, AnEditorWhoStoppedTakingManuscriptsIsSkipped)
{
    const std::string skip_line =
        "《春天的故事》跳过投稿，平台：起点中文网，编辑：张编辑，邮箱：zhang@163.com，原因：编辑收稿状态已改为停收";
    // Built by hand because channel_record sets a status even when given null, and a missing
    // member is a case of its own.
    Json absent = channel_record(301);
    absent.erase("shougao_status");
    const struct {
        const char* what;
        Json channel;
        bool skipped;
    } cases[] = {
        {"0", channel_record(301, "张编辑", 0), true},
        {"2", channel_record(301, "张编辑", 2), true},
        {"1", channel_record(301, "张编辑", 1), false},
        {"null", channel_record(301, "张编辑", nullptr), false},
        {"absent", absent, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        new_host();
        service.clear_requests();
        // The second channel shows that exactly one entry is used up, whether the first was
        // skipped or mailed.
        run_turn(Json::array({c.channel, channel_record(302)}));

        EXPECT_EQ(run_channels(), Json::array({channel_record(302)}));
        if (c.skipped) {
            EXPECT_EQ(host->messages(), std::vector<std::string>{skip_line});
            EXPECT_TRUE(new_mails().empty());
            EXPECT_TRUE(host->decremented().empty());
            // A skipped editor costs nothing: the day's counters stay where they were, and no
            // record goes to the service.
            EXPECT_EQ(run_day_limit(), day_limit_record());
            EXPECT_TRUE(service.requests().empty());
        } else {
            EXPECT_EQ(host->messages(), std::vector<std::string>{kSentLine});
            EXPECT_EQ(new_mails().size(), 1u);
            EXPECT_EQ(run_day_limit(), day_limit_record(1, 5, 1, 10));
            EXPECT_EQ(service.requests_to(kSendRecordPath).size(), 1u);
        }
    }
}

// The server refuses this address at RCPT TO. The channel is dropped all the same, or each later
// turn would try it again, but counters, table and records stay untouched because no mail went
// out.
TEST_F(SubmissionTurn, AFailedSendDropsTheChannelAndMovesNothingElse)
{
    run_turn(Json::array({channel_record(301, "张编辑", 1, kRefusedEditor), channel_record(302)}));

    EXPECT_EQ(host->messages(),
              std::vector<std::string>{"《春天的故事》投稿失败，平台：起点中文网，编辑：张编辑，邮箱：gone@163.com，"
                                       "原因：收件人拒绝"});
    EXPECT_EQ(run_channels(), Json::array({channel_record(302)}));
    EXPECT_TRUE(new_mails().empty());
    EXPECT_TRUE(host->decremented().empty());
    EXPECT_EQ(run_day_limit(), day_limit_record());
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(pending_records(), Json::array());
    // The fault lies with one address, so the run goes on and the author is not asked to step in.
    EXPECT_TRUE(host->author_pauses().empty());
}

TEST_F(SubmissionTurn, AWorkFileOverTheLimitStopsTheRunInsteadOfDroppingEveryEditor)
{
    // Every editor would get the same attachment: dropping them one a tick
    // would burn the whole list on the author's file.
    const std::string large = files.make_of_size("大作.docx", 1048577);
    // These steps stand in for run_turn, because the path of the large file has to be put in after
    // set_run and before the turn.
    forget_earlier_mails();
    set_run(plan_record(12), Json::array({channel_record(301), channel_record(302)}), day_limit_record(),
            local_time(10, 0));
    {
        std::lock_guard lock(tougao_run_state().mutex);
        tougao_run_state().fields.tougao_plan_file_path = large;
    }
    send_email_manager();

    ASSERT_EQ(host->author_pauses().size(), 1u);
    EXPECT_EQ(host->author_pauses()[0].first, 57);
    EXPECT_NE(host->author_pauses()[0].second.find("作品文件大于1M，无法发送"), std::string::npos);
    // Both editors are still on the list, so the run can go on with them once the file has been
    // replaced.
    EXPECT_EQ(run_channels(), Json::array({channel_record(301), channel_record(302)}));
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(host->author_notices().size(), 1u);
}

TEST_F(SubmissionTurn, ARefusedSendRecordGivesTheSentLineAndTheRecordFailedLine)
{
    // The service answers with HTTP success but a refusing code in the body. The mail is already
    // out by then, so the turn must still count and report it.
    service.set_json_reply(kSendRecordPath, {{"code", 500}, {"msg", "投稿计划不存在"}});
    run_turn(Json::array({channel_record(301)}));

    // The line about the failed record comes before the line about the sent mail, and the order is
    // part of the check.
    EXPECT_EQ(host->messages(),
              (std::vector<std::string>{"《春天的故事》投稿成功，更新投稿计划记录失败：投稿计划不存在", kSentLine}));
    EXPECT_TRUE(log.has("DEBUG", "更新发送记录失败: 投稿计划不存在"));
    EXPECT_EQ(host->decremented(), std::vector<Json>{57});
    EXPECT_EQ(run_day_limit(), day_limit_record(1, 5, 1, 10));
    // A refusal is an answer: the record is not posted again.
    EXPECT_EQ(pending_records(), Json::array());
}

TEST_F(SubmissionTurn, WithNoChannelLeftTheRunHandsOverThePause)
{
    run_turn(Json::array());

    EXPECT_EQ(host->messages(),
              (std::vector<std::string>{"本次投稿共成功投递 0 位编辑，失败 0 位，跳过 0 位，结果未知 0 位",
                                        "恭喜您，《春天的故事》投稿已经完成，祝您顺利过稿~"}));
    const auto handovers = host->stop_handovers();
    ASSERT_EQ(handovers.size(), 1u);
    EXPECT_TRUE(handovers[0].is_number_integer());  // the plan record's id as received
    EXPECT_EQ(handovers[0], 57);
    EXPECT_TRUE(new_mails().empty());
    EXPECT_TRUE(service.requests().empty());
}

// Each gap, a missing code or a missing mailbox, is tried with a form that can fill it and with
// one that cannot. Two turns run each time, to tell a value that is kept from one that is asked
// for again.
TEST_F(SubmissionTurn, ARunWithoutMailboxOrCodeReadsTheFormAgain)
{
    const struct {
        const char* what;
        std::string email;
        std::string key;
    } gaps[] = {{"no code", kSender, ""}, {"no mailbox", "", kAuthCode}};
    for (const auto& gap : gaps) {
        SCOPED_TRACE(gap.what);
        for (bool form_valid : {true, false}) {
            SCOPED_TRACE(form_valid ? "valid form" : "invalid form");
            new_host();
            // No form values at all stand for a form the author has not filled in correctly.
            host->set_form(form_valid ? std::optional<FormValues>(FormValues{kCid, kSender, kAuthCode}) : std::nullopt);
            log.clear();
            forget_earlier_mails();
            set_run(plan_record(12), Json::array({channel_record(301)}), day_limit_record(), local_time(10, 0));
            {
                // set_run has already stored a full login, so the gap is cut into it afterwards,
                // under the lock that guards the run state.
                std::lock_guard lock(tougao_run_state().mutex);
                tougao_run_state().fields.tougao_email = gap.email;
                tougao_run_state().fields.tougao_email_key = gap.key;
            }
            mails_before_ = server_->messages().size();

            send_email_manager();
            // After a valid form the only channel was used up by the first turn, so the second
            // must neither read the form again nor send another mail.
            send_email_manager();

            if (form_valid) {
                // Read once: the run keeps what the form gave.
                EXPECT_EQ(host->input_reads(), std::vector<bool>{true});
                EXPECT_TRUE(log.has("DEBUG", "重新获取到email：author@qq.com，email_key：******"));
                EXPECT_EQ(new_mails().size(), 1u);
                std::lock_guard lock(tougao_run_state().mutex);
                EXPECT_EQ(tougao_run_state().fields.tougao_email, kSender);
                EXPECT_EQ(tougao_run_state().fields.tougao_email_key, kAuthCode);
            } else {
                // Every turn asks again, and the window warns every time.
                EXPECT_EQ(host->input_reads(), (std::vector<bool>{true, true}));
                EXPECT_EQ(host->invalid_form_warnings(), 2);
                const std::string no_code = "没有读取到邮箱授权码，请关闭AI邮箱客户端再重新打开！";
                EXPECT_EQ(host->messages(), (std::vector<std::string>{no_code, no_code}));
                // A turn without a login leaves the editor on the list, so nobody is lost while
                // the form is wrong.
                EXPECT_EQ(run_channels(), Json::array({channel_record(301)}));
                EXPECT_TRUE(new_mails().empty());
            }
        }
    }
}

// The window has no row for the plan, so raising the number in the table fails. That is only
// logged: the mail is out, and the counters, the record and the author's line must not depend on
// the display.
TEST_F(SubmissionTurn, ATableThatCannotCountStillLeavesTheCountersAndTheReport)
{
    host->set_row_exists(false);
    run_turn(Json::array({channel_record(301)}));

    EXPECT_TRUE(log.has("DEBUG", "更新表格已投数量失败，计划：57"));
    EXPECT_EQ(run_day_limit(), day_limit_record(1, 5, 1, 10));
    EXPECT_EQ(service.requests_to(kSendRecordPath).size(), 1u);
    EXPECT_EQ(host->messages(), std::vector<std::string>{kSentLine});
}

// A channel without an id is skipped with a line of its own (see
// SentLedgerTurn); one missing another member fails the turn.
TEST_F(SubmissionTurn, AChannelRecordMissingAMemberFailsTheTurnAndIsNotMailed)
{
    Json no_platform = channel_record(301);
    no_platform.erase("pingtai");
    for (const Json& channel : {no_platform}) {
        SCOPED_TRACE(channel.dump());
        new_host();
        log.clear();
        run_turn(Json::array({channel}));

        EXPECT_TRUE(new_mails().empty());
        EXPECT_TRUE(host->messages().empty());
        ASSERT_EQ(log.messages("ERROR").size(), 1u);
        EXPECT_EQ(log.messages("ERROR")[0].rfind("发送邮件失败: ", 0), 0u);
        // The broken channel stays on the list: the turn failed before it took the entry off.
        EXPECT_EQ(run_channels(), Json::array({channel}));
    }
}

// Checks that a turn holds on to the run it began with. The fake sender stops it in the middle of
// mailing, a new run takes over the shared state, and then the old turn is allowed to finish.
TEST_F(SubmissionTurn, ALateTurnOfAReplacedRunCountsIntoItsOwnRun)
{
    use_fake_sender();
    sender.hold_until_released();
    set_run(plan_record(12), Json::array({channel_record(301), channel_record(302)}), day_limit_record(),
            local_time(10, 0));
    // These pointers keep the old run's list and counters within reach after set_run has put new
    // ones in their place.
    std::shared_ptr<Json> old_channels;
    std::shared_ptr<Json> old_day_limit;
    {
        std::lock_guard lock(tougao_run_state().mutex);
        old_channels = tougao_run_state().fields.user_plan_channels;
        old_day_limit = tougao_run_state().fields.day_limit;
    }

    std::thread old_worker([] { send_email_manager(); });
    // Waits until the old turn is really inside the sending; replacing the run any earlier would
    // let the turn start with the new one.
    ASSERT_TRUE(journal.wait_until([&] { return journal.count("send_begin:zhang@163.com") == 1; }));
    // A new start replaces the run while the old turn is mailing.
    const Json new_channels = Json::array({channel_record(401, "王编辑", 1, "wang@163.com")});
    set_run(plan_record(11, 58), new_channels, day_limit_record(2, 5, 3, 10), local_time(10, 0));
    sender.release();
    old_worker.join();

    // The old turn takes editor 301 off its own list and raises its own counters, while the new
    // run's list and its counters of 2 and 3 stay as they were set.
    EXPECT_EQ(*old_channels, Json::array({channel_record(302)}));
    EXPECT_EQ(*old_day_limit, day_limit_record(1, 5, 1, 10));
    EXPECT_EQ(run_channels(), new_channels);
    EXPECT_EQ(run_day_limit(), day_limit_record(2, 5, 3, 10));
    // Its line, table update and record still happen, for its own plan.
    EXPECT_EQ(host->decremented(), std::vector<Json>{57});
    ASSERT_EQ(service.requests_to(kSendRecordPath).size(), 1u);
    EXPECT_EQ(service.requests_to(kSendRecordPath)[0].body, kRecordBody);
}
