// What a failed mail means for the run, against a real SMTP server that
// answers each stage with what QQ Mail and 163 Mail really answer. For each
// reply: the class the turn acted on, whether the editor stays first, the
// activity line, what went to the service, what the ledger holds, and how
// many logins the run tries on its next due tick.
#include <gtest/gtest.h>

#include <optional>

#include "api/tougao_api/engine/pacing_gate.h"
#include "api/tougao_api/engine/submission_turn.h"
#include "api/tougao_api/records/sent_ledger.h"
#include "engine_test_fixture.h"
#include "support/scripted_smtp_server.h"
#include "support/test_certificates.h"
#include "utils/sendEmail/mail_failure_class.h"

using namespace std::chrono_literals;
using namespace engine_test;

namespace {

using C = MailFailureClass;

// Senders the server knows, each refused at its login or its MAIL FROM.
constexpr const char* kRevoked = "revoked@qq.com";
constexpr const char* kQqGeneric535 = "generic535@qq.com";
constexpr const char* kQqBusy = "busy@qq.com";
constexpr const char* kAuthLimit = "authlimit@163.com";
constexpr const char* kTooManyFails = "toomany@163.com";
constexpr const char* kNoPermission = "noperm@163.com";
// From here on the senders are listed under refused_senders instead of auth_refusals, so their
// refusal comes at MAIL FROM and not at the login.
constexpr const char* kBlocked = "blocked@163.com";
constexpr const char* kMismatch = "mismatch@qq.com";
constexpr const char* kFastSender = "fast@163.com";
constexpr const char* kQqFrequency = "frequency@qq.com";
constexpr const char* kCappedSender = "capped@163.com";

SmtpServerOptions provider_replies()
{
    SmtpServerOptions options;
    for (const char* sender : {kRevoked, kQqGeneric535, kQqBusy, kAuthLimit, kTooManyFails, kNoPermission, kBlocked,
                               kMismatch, kFastSender, kQqFrequency, kCappedSender}) {
        options.users.emplace_back(sender);
    }
    options.auth_refusals = {
        {kRevoked, "535 Error: authentication failed"},
        {kQqGeneric535,
         "535 Login fail. Account is abnormal, service is not open, password is incorrect, login "
         "frequency limited, or system is busy."},
        {kQqBusy, "535 Error: authentication failed, system busy"},
        {kAuthLimit, "554 IP is rejected, smtp auth error limit exceed"},
        {kTooManyFails, "451 4.7.1 too much fail authentication"},
        {kNoPermission, "550 User has no permission"},
    };
    options.refused_senders = {
        {kBlocked, "554 MI:SPB 163 smtp3,GdxpCgDnNz8GQY9mxXcSAw--.27S2 1736331014"},
        {kMismatch, "501 mail from address must be same as authorization user"},
        {kFastSender, "451 MI:SFQ 163 smtp3,GdxpCgD3bzoBQY9mPhNzAw--.4090S2 1736331009, please try again"},
        {kQqFrequency, "550 Ip frequency limited"},
        {kCappedSender, "554 MI:STC 163 smtp3,GdxpCgCXvj0bQY9mIc9yAw--.2790S2 1736331035"},
    };
    options.refused_recipients = {
        {"nobody@qq.com", "550 Mailbox not found or access denied"},
        {"unknown@163.com", "550 User not found: unknown@163.com"},
        {"popular@qq.com", "550 Mailbox unavailable or access denied"},
        {"greylisted@163.com", "450 4.7.1 try again later"},
    };
    options.data_end_replies = {
        {"denied@qq.com", "550 Mail content denied"},
        {"words@qq.com", "550 The mail may contain inappropriate words or content"},
        {"spam@163.com", "554 DT:SPM 163 smtp14,EsCowABHW_8sQY9m,1736331052 http://mail.163.com/help/help_spam_16.htm"},
        {"spamlater@163.com", "451 DT:SPM 163 smtp14,EsCowABHW_8sQY9m, please try again"},
        {"daycap@163.com", "554 MI:STC 163 smtp3,GdxpCgCXvj0bQY9mIc9yAw--.2790S2 1736331035"},
        {"closes@qq.com", "CLOSE"},
        {"silent@qq.com", "SILENT"},
        {"queued@qq.com", "251 2.0.0 queued"},
        {"goon@qq.com", "354 go on"},
        {"full@163.com", "552 5.2.2 <full@163.com>: Recipient address rejected: Mailbox full"},
        {"bigfile@qq.com", "552 5.3.4 Error: message file too big"},
        {"exim@qq.com", "552 Message size exceeds maximum permitted"},
    };
    return options;
}

// What the ledger file must hold after the first turn: an empty array, one entry in state "sent",
// or one entry in state "uncertain".
enum class Ledger { Nothing, Sent, Uncertain };

// One provider reply and its expected consequences. The sender and editor addresses are the input;
// the fields from kind on are compared with what the turn did.
struct Row {
    // Also becomes the last part of the test's name, so it must be unique and made of letters,
    // digits or underscores, as GoogleTest demands.
    const char* name;
    const char* sender;
    const char* editor;
    C kind;
    // True means that the unchanged record is still at index 0. False covers both an editor taken
    // off the list and one moved behind the others; the test tells them apart for EditorLater.
    bool editor_stays_first;
    const char* line_start;  // of the newest activity line
    Ledger ledger;
    // Counted before the second tick, so a mail to the other editor does not add to it.
    int records_posted;
    // Measured as new connections to the server. Where it is 1 and the editor no longer stands
    // first, that connection is for the next editor in the list.
    int logins_on_the_next_due_tick;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failing row would be shown as raw bytes.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// Goes between line_start and the editor's address to form the expected start of the activity
// line. The platform and editor names must match the channel record that the test builds.
constexpr const char* kWhere = "，平台：起点中文网，编辑：张编辑，邮箱：";

// clang-format off
const Row kRows[] = {
    // the editor's address does not work: today's failure line, the next editor
    {"MailboxNotFound", kSender, "nobody@qq.com", C::Editor, false, "《春天的故事》投稿失败", Ledger::Nothing, 0, 1},
    {"UserNotFound163", kSender, "unknown@163.com", C::Editor, false, "《春天的故事》投稿失败", Ledger::Nothing, 0, 1},
    {"EditorTakesNoMailForNow", kSender, "popular@qq.com", C::EditorLater, false, "《春天的故事》暂不投递该编辑", Ledger::Nothing, 0, 1},
    // the author must act: the run stops at once and tries no login
    {"CodeRevoked", kRevoked, "zhang@163.com", C::MailboxRefused, true, "《春天的故事》投稿已自动暂停", Ledger::Nothing, 0, 0},
    {"QqLoginFail", kQqGeneric535, "zhang@163.com", C::MailboxRefused, true, "《春天的故事》投稿已自动暂停", Ledger::Nothing, 0, 0},
    {"QqSystemBusy", kQqBusy, "zhang@163.com", C::MailboxRefused, true, "《春天的故事》投稿已自动暂停", Ledger::Nothing, 0, 0},
    {"AuthErrorLimit163", kAuthLimit, "zhang@163.com", C::MailboxRefused, true, "《春天的故事》投稿已自动暂停", Ledger::Nothing, 0, 0},
    {"TooManyFails163", kTooManyFails, "zhang@163.com", C::MailboxRefused, true, "《春天的故事》投稿已自动暂停", Ledger::Nothing, 0, 0},
    {"SmtpSwitchedOff163", kNoPermission, "zhang@163.com", C::MailboxRefused, true, "《春天的故事》投稿已自动暂停", Ledger::Nothing, 0, 0},
    {"AccountBlocked163", kBlocked, "zhang@163.com", C::MailboxRefused, true, "《春天的故事》投稿已自动暂停", Ledger::Nothing, 0, 0},
    {"SenderIsNotTheLogin", kMismatch, "zhang@163.com", C::MailboxRefused, true, "《春天的故事》投稿已自动暂停", Ledger::Nothing, 0, 0},
    {"ContentDenied", kSender, "denied@qq.com", C::ContentRefused, true, "《春天的故事》投稿已自动暂停", Ledger::Nothing, 0, 0},
    {"InappropriateWords", kSender, "words@qq.com", C::ContentRefused, true, "《春天的故事》投稿已自动暂停", Ledger::Nothing, 0, 0},
    {"Spam163", kSender, "spam@163.com", C::ContentRefused, true, "《春天的故事》投稿已自动暂停", Ledger::Nothing, 0, 0},
    // the provider asks for a pause: the editor waits first in line
    {"TooFast163", kFastSender, "zhang@163.com", C::SlowDown, true, "《春天的故事》投稿暂未成功", Ledger::Nothing, 0, 0},
    {"SpamForNow163", kSender, "spamlater@163.com", C::SlowDown, true, "《春天的故事》投稿暂未成功", Ledger::Nothing, 0, 0},
    {"QqFrequencyLimited", kQqFrequency, "zhang@163.com", C::SlowDown, true, "《春天的故事》投稿暂未成功", Ledger::Nothing, 0, 0},
    {"DailyCapAtMail163", kCappedSender, "zhang@163.com", C::DoneForToday, true, "《春天的故事》投稿暂未成功", Ledger::Nothing, 0, 0},
    {"DailyCapAtData163", kSender, "daycap@163.com", C::DoneForToday, true, "《春天的故事》投稿暂未成功", Ledger::Nothing, 0, 0},
    // a later try may work: the editor stays first, tried again after a back-off
    {"GreylistedRecipient", kSender, "greylisted@163.com", C::Temporary, true, "《春天的故事》投稿暂未成功", Ledger::Nothing, 0, 1},
    // the editor's mailbox is full: tried again after the others
    {"MailboxFull", kSender, "full@163.com", C::EditorLater, false, "《春天的故事》暂不投递该编辑", Ledger::Nothing, 0, 1},
    // too large for the server: every editor would get the same, so the run stops
    {"MessageFileTooBigPostfix", kSender, "bigfile@qq.com", C::ContentRefused, true, "《春天的故事》投稿已自动暂停", Ledger::Nothing, 0, 0},
    {"MessageSizeExceedsMaximumExim", kSender, "exim@qq.com", C::ContentRefused, true, "《春天的故事》投稿已自动暂停", Ledger::Nothing, 0, 0},
    // the "." left and no verdict came: never mailed again automatically
    {"ClosedAfterTheFinalDot", kSender, "closes@qq.com", C::UnknownOutcome, false, "《春天的故事》投递结果未知", Ledger::Uncertain, 0, 1},
    {"SilentAfterTheFinalDot", kSender, "silent@qq.com", C::UnknownOutcome, false, "《春天的故事》投递结果未知", Ledger::Uncertain, 0, 1},
    {"A3yzAfterTheFinalDot", kSender, "goon@qq.com", C::UnknownOutcome, false, "《春天的故事》投递结果未知", Ledger::Uncertain, 0, 1},
    // and a mail the server took, with 250 or any other 2yz
    {"Accepted", kSender, "zhang@163.com", C::None, false, "《春天的故事》投稿成功", Ledger::Sent, 1, 1},
    {"AcceptedWith251", kSender, "queued@qq.com", C::None, false, "《春天的故事》投稿成功", Ledger::Sent, 1, 1},
};
// clang-format on

class FailureClasses : public EngineTest, public ::testing::WithParamInterface<Row> {
protected:
    // One server serves all the rows, so its connection count runs on from row to row and only
    // differences between two readings mean anything.
    static void SetUpTestSuite() { server_ = new SmtpTestServer(provider_replies()); }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }

    // One turn for the editor, then, 3 minutes later (past a 2-minute
    // interval and the first back-off), one more due tick.
    void run_and_tick_again(const SmtpRoute& route, const std::string& sender_address, const Json& editor)
    {
        ScopedSmtpRoute routed(route);
        clock.set(local_time(10, 0));
        set_run(plan_record(12), Json::array({editor, channel_record(302, "李编辑", 1, "li@163.com")}),
                day_limit_record(), local_time(9, 0));
        {
            std::lock_guard lock(tougao_run_state().mutex);
            tougao_run_state().fields.tougao_email = sender_address;
        }
        ASSERT_TRUE(is_tougao());
        send_email_manager();
        channels_after_ = run_channels();
        lines_after_ = host->messages();
        records_after_ = static_cast<int>(service.requests_to(kSendRecordPath).size());
        ledger_after_ = ledger_on_disk();
        connections_before_tick_ = server_->connections();
        clock.advance(3min);
        if (is_tougao()) send_email_manager();
    }

    static SmtpTestServer* server_;
    Json channels_after_;
    std::vector<std::string> lines_after_;
    int records_after_ = 0;
    Json ledger_after_;
    int connections_before_tick_ = 0;
};

SmtpTestServer* FailureClasses::server_ = nullptr;

// The start of the DEBUG line that names the class a turn acted on. Comparing this text shows
// which class was chosen, even where two classes have the same effect on the editor list.
std::string class_line(C kind) { return std::string("投稿邮件未被接收（") + describe_failure_class(kind) + "）"; }

// rfind with position 0 can match only at the very start of a message, so this is a starts-with
// test and the line may go on after the prefix.
bool logged_with_prefix(const LogCapture& log, const std::string& prefix)
{
    for (const std::string& message : log.messages("DEBUG")) {
        if (message.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

}  // namespace

TEST_P(FailureClasses, TheReplyDecidesWhatBecomesOfTheEditorAndTheRun)
{
    const Row& row = GetParam();
    const Json editor = channel_record(301, "张编辑", 1, row.editor);
    run_and_tick_again(server_->route(2s), row.sender, editor);

    if (row.kind == C::None) {
        EXPECT_FALSE(logged_with_prefix(log, "投稿邮件未被接收"));
    } else {
        EXPECT_TRUE(logged_with_prefix(log, class_line(row.kind))) << class_line(row.kind);
    }
    ASSERT_FALSE(lines_after_.empty());
    // A refusal of the author's mailbox or letter names no editor.
    const bool about_the_author = row.kind == C::MailboxRefused || row.kind == C::ContentRefused;
    const std::string line_start =
        row.line_start + (about_the_author ? std::string("，原因：") : std::string(kWhere) + row.editor);
    EXPECT_EQ(lines_after_.front().rfind(line_start, 0), 0u) << lines_after_.front();
    const bool first = !channels_after_.empty() && channels_after_[0] == editor;
    EXPECT_EQ(first, row.editor_stays_first) << channels_after_.dump();
    if (row.kind == C::EditorLater) {
        EXPECT_EQ(channels_after_.back(), editor) << "behind the others";
        // The line says why the editor waits.
        const char* why =
            std::string(row.editor) == "full@163.com" ? "该编辑的邮箱已满" : "该编辑的邮箱暂时无法接收邮件";
        EXPECT_NE(lines_after_.front().find(why), std::string::npos) << lines_after_.front();
    }

    EXPECT_EQ(records_after_, row.records_posted);
    const Json& ledger = ledger_after_;
    switch (row.ledger) {
    case Ledger::Nothing: EXPECT_EQ(ledger, Json::array()); break;
    case Ledger::Sent:
    case Ledger::Uncertain:
        ASSERT_EQ(ledger.size(), 1u);
        EXPECT_EQ(ledger[0]["state"], row.ledger == Ledger::Sent ? "sent" : "uncertain");
        EXPECT_EQ(ledger[0]["bianji_email"], row.editor);
        break;
    }

    const bool stops_for_author = row.kind == C::MailboxRefused || row.kind == C::ContentRefused;
    ASSERT_EQ(host->author_pauses().size(), stops_for_author ? 1u : 0u);
    if (stops_for_author) {
        // The box says what the server answered, once, and what to do;
        // the author's mailbox is at issue, not the editor's.
        const std::string box = host->author_pauses()[0].second;
        const bool quoted =
            box.find("邮件服务器答复：") != std::string::npos || box.find("邮件服务器拒绝登录（") != std::string::npos;
        EXPECT_TRUE(quoted) << box;
        EXPECT_EQ(box.find("邮件服务器答复：邮件服务器"), std::string::npos) << box;
        EXPECT_EQ(box.find("SMTP 认证失败"), std::string::npos) << box;
        EXPECT_EQ(box.find(row.editor), std::string::npos) << box;
        EXPECT_NE(box.find("[开始投稿]"), std::string::npos) << box;
        EXPECT_EQ(lines_after_.front().find(row.editor), std::string::npos) << lines_after_.front();
        EXPECT_EQ(host->author_notices().size(), 1u);
    }
    EXPECT_EQ(server_->connections() - connections_before_tick_, row.logins_on_the_next_due_tick);
}

// The lambda names each test after its row, as in
// ProviderReplies/FailureClasses.TheReplyDecidesWhatBecomesOfTheEditorAndTheRun/Spam163, so one
// reply can be run by filter.
INSTANTIATE_TEST_SUITE_P(ProviderReplies, FailureClasses, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// ---- replies a real server will not give ------------------------------------

namespace {

// For tests that bring their own server or none. The run holds a single editor, so afterwards the
// list is either that one record or empty.
class FailuresOutsideTheProtocol : public EngineTest {
protected:
    // One turn with the mail server at `route`.
    void run_turn(const SmtpRoute& route)
    {
        ScopedSmtpRoute routed(route);
        set_run(plan_record(12), Json::array({channel_record(301)}), day_limit_record(), local_time(9, 0));
        ASSERT_TRUE(is_tougao());
        send_email_manager();
    }
    // Searches everything captured so far, so a test that runs several turns has to clear the log
    // between them, or an earlier line would satisfy a later case.
    void expect_class(C kind) { EXPECT_TRUE(logged_with_prefix(log, class_line(kind))) << class_line(kind); }
};

// Scripts the replies by command name; "DATA_END" stands for the reply to the final dot. What is
// not named keeps the default of ScriptedSmtpOptions.
ScriptedSmtpOptions with(std::map<std::string, ScriptedReply> replies)
{
    ScriptedSmtpOptions options;
    options.replies = std::move(replies);
    return options;
}

}  // namespace

TEST_F(FailuresOutsideTheProtocol, NothingAcceptedIsTriedAgainWithTheEditorFirst)
{
    const struct {
        const char* what;
        std::optional<ScriptedSmtpOptions> script;  // nothing: nobody listens
    } cases[] = {
        {"connection refused", std::nullopt},
        {"a 421 greeting",
         [] {
             ScriptedSmtpOptions o;
             o.greeting = ScriptedReply::send("421 4.3.2 Service not available\r\n");
             return o;
         }()},
        {"a reply before the end of the message",
         with({{"DATA", ScriptedReply::send("354 go ahead\r\n250 early\r\n")}})},
        {"a reply line without a code at MAIL", with({{"MAIL", ScriptedReply::send("hello there\r\n")}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host = std::make_shared<RecordingTougaoHost>(journal);
        log.clear();
        std::optional<ScriptedSmtpServer> server;
        SmtpRoute route{"127.0.0.1", 1, test_certificates().ca_cert, 2s};
        if (c.script) {
            server.emplace(*c.script);
            route = server->route(2s);
        }
        run_turn(route);

        expect_class(C::Temporary);
        EXPECT_EQ(run_channels(), Json::array({channel_record(301)}));
        ASSERT_FALSE(host->messages().empty());
        EXPECT_NE(host->messages().front().find("这封邮件没有发出，将于 2025-01-31 10:02:00 后重新投递给该编辑"),
                  std::string::npos)
            << host->messages().front();
        EXPECT_TRUE(service.requests().empty());
        // Nothing was in flight: the "." after an early reply was never sent.
        EXPECT_EQ(ledger_on_disk(), Json::array());
    }
}

TEST_F(FailuresOutsideTheProtocol, AReplyWithoutACodeToTheFinalDotLeavesTheOutcomeUnknown)
{
    ScriptedSmtpServer server(with({{"DATA_END", ScriptedReply::send("queued, thanks\r\n")}}));
    run_turn(server.route(2s));

    expect_class(C::UnknownOutcome);
    EXPECT_EQ(run_channels(), Json::array());
    const Json ledger = ledger_on_disk();
    ASSERT_EQ(ledger.size(), 1u);
    EXPECT_EQ(ledger[0]["state"], "uncertain");
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(FailuresOutsideTheProtocol, ACertificateNotForTheHostStopsTheRunForTheAuthor)
{
    SmtpServerOptions options;
    // Certificate and key are replaced together, since a TLS server needs the key that belongs to
    // its certificate.
    options.cert_file = test_certificates().wrong_host_cert;
    options.key_file = test_certificates().wrong_host_key;
    SmtpTestServer server(options);
    run_turn(server.route(2s));

    expect_class(C::MailboxRefused);
    EXPECT_EQ(run_channels(), Json::array({channel_record(301)}));
    ASSERT_EQ(host->author_pauses().size(), 1u);
    EXPECT_NE(host->author_pauses()[0].second.find("证书"), std::string::npos);
    // The connection must fail before the login, so the authorization code is not sent to a host
    // whose certificate does not match.
    EXPECT_TRUE(server.auth_attempts().empty());
}

// ---- the table itself ---------------------------------------------------------

TEST(FailureClassTable, TheTextDecidesBeforeTheCode)
{
    const auto reply = [](SmtpStage stage, int code, const std::string& text) {
        SmtpFailure failure;
        failure.kind = SmtpFailureKind::Smtp;
        failure.stage = stage;
        failure.reply_code = code;
        failure.reply_text = text;
        return classify_smtp_failure(failure).kind;
    };
    // 5xx codes for conditions that clear by themselves.
    EXPECT_EQ(reply(SmtpStage::FinalDot, 554, "MI:STC 163 smtp3"), C::DoneForToday);
    EXPECT_EQ(reply(SmtpStage::RcptTo, 550, "Connection frequency limited"), C::SlowDown);
    EXPECT_EQ(reply(SmtpStage::FinalDot, 451, "DT:SPM 163 please try again"), C::SlowDown);
    // The same words in another case.
    EXPECT_EQ(reply(SmtpStage::FinalDot, 550, "MAIL CONTENT DENIED"), C::ContentRefused);
    // By code alone, by stage.
    EXPECT_EQ(reply(SmtpStage::Greeting, 554, "go away"), C::MailboxRefused);
    EXPECT_EQ(reply(SmtpStage::RcptTo, 553, "relaying denied"), C::Editor);
    EXPECT_EQ(reply(SmtpStage::FinalDot, 552, "message too large"), C::ContentRefused);
    EXPECT_EQ(reply(SmtpStage::MailFrom, 452, "insufficient storage"), C::Temporary);
    // The final "." without a verdict, whatever the text.
    EXPECT_EQ(reply(SmtpStage::FinalDot, -1, "queued"), C::UnknownOutcome);
    EXPECT_EQ(reply(SmtpStage::FinalDot, 0, ""), C::UnknownOutcome);
    EXPECT_EQ(reply(SmtpStage::Data, 0, ""), C::Temporary);
}

// After the final ".", only an explicit 4yz or 5yz says the server does not
// have the mail; any other answer (and no answer) leaves it possibly delivered,
// whatever its text says. Before the ".", nothing was handed over.
TEST(FailureClassTable, AfterTheFinalDotOnlyA4yzOr5yzSaysTheServerHasNoMail)
{
    const auto at = [](SmtpStage stage, int code, const std::string& text) {
        SmtpFailure failure;
        failure.kind = code == 0 ? SmtpFailureKind::Other : SmtpFailureKind::Smtp;
        failure.stage = stage;
        failure.reply_code = code;
        failure.reply_text = text;
        return classify_smtp_failure(failure).kind;
    };
    const struct {
        int code;
        const char* text;
        C after_the_dot;
        C before_it;  // the same reply to DATA
    } rows[] = {
        {354, "go on", C::UnknownOutcome, C::Temporary},
        {334, "VXNlcm5hbWU6", C::UnknownOutcome, C::Temporary},
        {300, "MI:STC 163 smtp3", C::UnknownOutcome, C::DoneForToday},
        {199, "almost", C::UnknownOutcome, C::Temporary},
        {-1, "550 in words", C::UnknownOutcome, C::Temporary},
        {0, "", C::UnknownOutcome, C::Temporary},
        {450, "try again later", C::Temporary, C::Temporary},
        {451, "DT:SPM 163 please try again", C::SlowDown, C::SlowDown},
        {554, "DT:SPM 163 smtp14", C::ContentRefused, C::ContentRefused},
        {550, "Mailbox not found", C::Editor, C::Editor},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.code) + " " + row.text);
        EXPECT_EQ(at(SmtpStage::FinalDot, row.code, row.text), row.after_the_dot);
        EXPECT_EQ(at(SmtpStage::Data, row.code, row.text), row.before_it);
    }
}

// What Postfix and Exim answer a client they do not like, a mail too large
// and a full mailbox: about the mailbox, the author's file, or the editor.
TEST(FailureClassTable, RefusalsOfTheClientTheSizeAndAFullMailbox)
{
    const auto verdict = [](SmtpStage stage, int code, const std::string& text) {
        SmtpFailure failure;
        failure.kind = stage == SmtpStage::RcptTo ? SmtpFailureKind::RecipientRefused : SmtpFailureKind::Smtp;
        failure.stage = stage;
        failure.reply_code = code;
        failure.reply_text = text;
        return classify_smtp_failure(failure);
    };
    using S = SmtpStage;
    const struct {
        S stage;
        int code;
        const char* text;
        C kind;
        const char* advice_part;  // of the advice (for EditorLater: the reason)
    } rows[] = {
        // the client, its greeting name or the sender, refused at RCPT TO
        {S::RcptTo, 504, "5.5.2 <vm>: Helo command rejected: need fully-qualified hostname", C::MailboxRefused, "名称"},
        {S::RcptTo, 554, "5.7.1 <unknown[192.0.2.9]>: Client host rejected: Access denied", C::MailboxRefused, "网络"},
        {S::RcptTo, 553, "5.7.1 <author@qq.com>: Sender address rejected: not owned by user author@qq.com",
         C::MailboxRefused, "发件地址"},
        {S::MailFrom, 550, "5.7.1 <vm>: Helo command rejected: Host not found", C::MailboxRefused, "名称"},
        // a temporary refusal of the same kind stays temporary
        {S::RcptTo, 450, "4.7.1 <vm>: Helo command rejected: Host not found", C::Temporary, ""},
        // the other refusals at RCPT TO are the editor's
        {S::RcptTo, 550, "5.1.1 <zhang@163.com>: Recipient address rejected: User unknown", C::Editor, ""},
        // too large: the same file goes to every editor
        {S::FinalDot, 552, "5.3.4 Error: message file too big", C::ContentRefused, "较小的作品文件"},
        {S::FinalDot, 552, "Message size exceeds maximum permitted", C::ContentRefused, "较小的作品文件"},
        {S::MailFrom, 552, "5.3.4 Message size exceeds fixed limit", C::ContentRefused, "较小的作品文件"},
        {S::MailFrom, 552, "Error: message size exceeds fixed maximum message size", C::ContentRefused,
         "较小的作品文件"},
        {S::FinalDot, 554, "5.3.4 Message too big for system", C::ContentRefused, "较小的作品文件"},
        {S::FinalDot, 552, "Error: Too much mail data", C::ContentRefused, "较小的作品文件"},
        // the editor's mailbox is full
        {S::RcptTo, 552, "5.2.2 <full@163.com>: Recipient address rejected: Mailbox full", C::EditorLater,
         "该编辑的邮箱已满"},
        {S::FinalDot, 552, "5.2.2 Mailbox size limit exceeded", C::EditorLater, "该编辑的邮箱已满"},
        {S::FinalDot, 552, "Requested mail action aborted: quota exceeded", C::EditorLater, "该编辑的邮箱已满"},
        {S::RcptTo, 550, "Mailbox unavailable or access denied", C::EditorLater, "该编辑的邮箱暂时无法接收邮件"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.code) + " " + row.text);
        const MailFailureVerdict v = verdict(row.stage, row.code, row.text);
        EXPECT_EQ(v.kind, row.kind);
        EXPECT_NE(v.advice.find(row.advice_part), std::string::npos) << v.advice;
        if (needs_the_author(v.kind)) {
            EXPECT_NE(v.advice.find("[开始投稿]"), std::string::npos) << v.advice;
        }
    }
}

// ---- what Postfix and Exim answer, from the scripted server ---------------------

// Postfix refuses a greeting name that is not fully qualified, or a client it
// does not like, only at RCPT TO by default; Postfix and Exim refuse a wrong
// code with 535. All are the author's to mend: the run stops with the editor
// first, and a refused code costs one login, not one per mechanism.
TEST_F(FailuresOutsideTheProtocol, RefusalsOfTheClientStopTheRunWithTheEditorFirst)
{
    const struct {
        const char* what;
        ScriptedSmtpOptions script;
        const char* advice_part;
    } cases[] = {
        {"Postfix: the greeting name",
         with({{"RCPT",
                ScriptedReply::send("504 5.5.2 <vm>: Helo command rejected: need fully-qualified hostname\r\n")}}),
         "名称"},
        {"Postfix: the client's address",
         with({{"RCPT",
                ScriptedReply::send("554 5.7.1 <unknown[192.0.2.9]>: Client host rejected: Access denied\r\n")}}),
         "网络"},
        {"Postfix: the sender",
         with({{"RCPT",
                ScriptedReply::send("553 5.7.1 <author@qq.com>: Sender address rejected: not owned by user\r\n")}}),
         "发件地址"},
        {"Postfix: a wrong code",
         with({{"EHLO", ScriptedReply::send("250-mail.example.org\r\n250 AUTH PLAIN LOGIN\r\n")},
               {"AUTH", ScriptedReply::send("535 5.7.8 Error: authentication failed: authentication failure\r\n")}}),
         "授权码"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host = std::make_shared<RecordingTougaoHost>(journal);
        log.clear();
        ScriptedSmtpServer server(c.script);
        run_turn(server.route(2s));

        expect_class(C::MailboxRefused);
        EXPECT_EQ(run_channels(), Json::array({channel_record(301)}));
        ASSERT_EQ(host->author_pauses().size(), 1u);
        EXPECT_NE(host->author_pauses()[0].second.find(c.advice_part), std::string::npos)
            << host->author_pauses()[0].second;
        EXPECT_EQ(ledger_on_disk(), Json::array());
        ASSERT_TRUE(server.wait_for_closed(1));
        int logins = 0;
        for (const std::string& line : server.commands()) logins += line.rfind("AUTH ", 0) == 0 ? 1 : 0;
        EXPECT_EQ(logins, 1);
    }
}

// A server that announces SIZE learns the mail's size at MAIL FROM (RFC
// 1870), so a mail too large for it is refused before the work file goes up:
// the author's to mend, since every editor gets the same file.
TEST_F(FailuresOutsideTheProtocol, AMailTooLargeForTheServerIsRefusedBeforeItsUpload)
{
    SmtpServerOptions options;
    options.size_limit = 3000;  // the fixture's work file alone is 4096 bytes
    SmtpTestServer server(options);
    run_turn(server.route(2s));

    expect_class(C::ContentRefused);
    EXPECT_EQ(server.data_commands(), 0);
    EXPECT_EQ(run_channels(), Json::array({channel_record(301)}));
    ASSERT_EQ(host->author_pauses().size(), 1u);
    EXPECT_NE(host->author_pauses()[0].second.find("552 Error: message size exceeds fixed maximum message size"),
              std::string::npos)
        << host->author_pauses()[0].second;
    EXPECT_NE(host->author_pauses()[0].second.find("较小的作品文件"), std::string::npos);
    EXPECT_EQ(ledger_on_disk(), Json::array());
}
