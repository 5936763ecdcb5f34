// How the process ends after the main window has closed. The worker is a
// daemon: closing the window while it is in the middle of a mail ends the
// process with status 0 at once, without static destruction running under
// the worker (which would crash it). The test runs the program's own ending,
// run_until_main_window_closed, in a child process (a death test) with a
// worker held in the middle of an SMTP exchange, and with the mailbox watch
// held in the middle of an IMAP look.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>

#include "api/tougao_api/engine/worker.h"
#include "api/tougao_api/mailbox/mailbox_watch.h"
#include "api/tougao_api/records/sent_mail_guard.h"
#include "api/tougao_api/records/submission_history.h"
#include "api/tougao_api/run/run_state.h"
#include "fake_credential_store.h"
#include "gui/common/message_box.h"
#include "gui/desktop/program_end.h"
#include "gui/tougao/window/tougao_window.h"
#include "gui/tougao/window/verdict_wait_dialog.h"
#include "gui/tougao/window/window_host.h"
#include "services/tougao_service/plan_file_registry.h"
#include "support/dovecot_test_server.h"
#include "support/fake_service.h"
#include "support/mail_records_on_disk.h"
#include "support/scoped_engine.h"
#include "support/scripted_imap_server.h"
#include "support/scripted_smtp_server.h"
#include "support/smtp_test_server.h"
#include "support/temp_data_home.h"
#include "support/work_files.h"

namespace {

// A port on 127.0.0.1 that takes connections into its backlog and never
// serves them, with no thread of its own: the child is forked from this
// process, and a thread here would be copied into it half-way.
class UnservedPort {
public:
    UnservedPort()
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd_, 8) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            ADD_FAILURE() << "cannot listen on 127.0.0.1";
            return;
        }
        port_ = ntohs(address.sin_port);
    }
    ~UnservedPort()
    {
        if (fd_ >= 0) close(fd_);
    }
    std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }
    // Whether anyone has connected.
    bool connected_to() const
    {
        pollfd waiting{fd_, POLLIN, 0};
        return poll(&waiting, 1, 0) > 0;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

class ProgramEndDeathTest : public DataHomeTest {
protected:
    // A mail server that takes the mail's envelope and never answers its DATA
    // command: the message is on its way, but its final "." never leaves.
    static ScriptedSmtpOptions silent_before_the_message()
    {
        ScriptedSmtpOptions script;
        script.replies["DATA"] = ScriptedReply::silent();
        return script;
    }

    ProgramEndDeathTest()
    {
        // The cache lists the plan as running, so the close asks first.
        write_data_file("userplan.json", Json::array({{{"id", 57}, {"works_name", "春天"}, {"status", 1}}}).dump(4));
        update_plan_file_path(nullptr, 57, work_);
    }

    // The run as an accepted start leaves it, with its first mail due.
    void set_run(const std::shared_ptr<TougaoHost>& host)
    {
        std::lock_guard lock(tougao_run_state().mutex);
        RunState& run = tougao_run_state().fields;
        run.main_self = host;
        run.cid = "1234567890";
        run.tougao_email = smtp_test::kSender;
        run.tougao_email_key = smtp_test::kAuthCode;
        run.tougao_plan_file_path = work_;
        run.last_tougao_time = engine_.now() - std::chrono::minutes(2);
        run.user_plan = {{"id", 57},
                         {"works_name", "春天"},
                         {"tougao_pl", 12},
                         {"email_title", "投稿：《春天》"},
                         {"email_val", "<p>{{AI会补全昵称}}老师您好</p>"}};
        run.user_plan_channels = std::make_shared<Json>(Json::array({{{"id", 301},
                                                                      {"pingtai", "起点"},
                                                                      {"bianji", "张编辑"},
                                                                      {"shougao_status", 1},
                                                                      {"email", "zhang@163.com"}}}));
        run.day_limit = std::make_shared<Json>(Json{{"plan_day_tougaos", 0},
                                                    {"plan_day_tougaos_limit", 5},
                                                    {"email_day_tougaos", 0},
                                                    {"email_day_tougaos_limit", 10}});
    }

    // The author closes the window and answers yes to the close's question;
    // then the program's own ending runs.
    static void close_and_end(TougaoWindow& window)
    {
        MessageBox::push_answer(true);
        QTimer::singleShot(0, &window, [&window] { window.close(); });
        run_until_main_window_closed(*qApp);
    }

    bool mail_under_way() const
    {
        const auto commands = smtp_.commands();
        return std::find(commands.begin(), commands.end(), "DATA") != commands.end();
    }

    // In the child: the window, the run, the worker in the middle of its
    // mail, then the user closes the window and says yes.
    [[noreturn]] void close_while_mailing()
    {
        TougaoWindow window(nullptr, std::make_shared<FakeCredentialStore>());
        window.show();
        set_run(window.host());
        start_send_email_task();
        if (!QTest::qWaitFor([this] { return mail_under_way(); }, 10000)) std::_Exit(2);
        close_and_end(window);
        std::_Exit(3);  // it returned: no worker was running, which is not the case under test
    }

    WorkFiles files_;
    std::string work_ = files_.make("春天.docx", "PK spring");
    ScriptedSmtpServer smtp_{silent_before_the_message()};
    UnservedPort service_;
    ScopedServiceEndpoint use_service_{ServiceEndpoint{service_.base_url(), "", std::chrono::seconds(60)}};
    ScopedSmtpRoute route_{smtp_.route(std::chrono::seconds(60))};
    ScopedEngine engine_{local_date_time(2025, 1, 31, 10, 0)};
};

}  // namespace

TEST_F(ProgramEndDeathTest, ClosingTheWindowMidMailEndsTheProcessWithStatusZero)
{
    EXPECT_EXIT(close_while_mailing(), ::testing::ExitedWithCode(0), "");

    // The child really was in the middle of the exchange when it ended:
    // the message was under way, its end never came, and no QUIT followed.
    ASSERT_TRUE(smtp_.wait_for_closed(1));
    EXPECT_TRUE(mail_under_way());
    const auto commands = smtp_.commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "QUIT"), 0);
    // Closing tells the service nothing: the child, which shares this
    // process's listening socket, never connected to it.
    EXPECT_FALSE(service_.connected_to());
}

namespace {

// The mailbox watch is a thread of its own too, and a look at the mailbox
// can take minutes (an IDLE, a slow server): closing the window while one is
// under way must end the process the same way, not run static destruction
// under the watch's socket.
class WatchAtClose : public ProgramEndDeathTest {
protected:
    static ScriptedImapOptions never_greets()
    {
        ScriptedImapOptions script;
        script.greets = false;
        return script;
    }
    bool look_under_way() const
    {
        const auto lines = imap_.transcript();
        return std::find(lines.begin(), lines.end(), "#accept") != lines.end();
    }

    ScriptedImapServer imap_{never_greets()};
    ScopedImapRoute imap_route_{imap_.route(std::chrono::seconds(60))};
    std::shared_ptr<std::atomic<int64_t>> seconds_ = std::make_shared<std::atomic<int64_t>>(
        std::chrono::duration_cast<std::chrono::seconds>(engine_.now().time_since_epoch()).count());
    ScopedEnvironment watch_clock_{[s = seconds_](Environment& e) {
        e.clock = [s] { return std::chrono::system_clock::time_point(std::chrono::seconds(s->load())); };
        e.mailbox_watch_pace.step = std::chrono::milliseconds(2);
    }};
};

}  // namespace

TEST_F(WatchAtClose, ClosingTheWindowMidLookEndsTheProcessWithStatusZero)
{
    EXPECT_EXIT(
        {
            TougaoWindow window(nullptr, std::make_shared<FakeCredentialStore>());
            window.show();
            mailbox_watch_login_accepted(imap_test::kMailbox, imap_test::kCode, window.host());
            mailbox_watch_mail_accepted();
            *seconds_ += 600;  // the first look is due minutes after the first mail
            if (!QTest::qWaitFor([this] { return look_under_way(); }, 10000)) std::_Exit(2);
            if (worker_may_be_running()) std::_Exit(4);  // only the watch is running here
            close_and_end(window);
            std::_Exit(3);  // it returned with the watch still in its look
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(look_under_way());
}

namespace {

// Closing while the server's verdict on a mail's final "." is awaited: the
// program waits for it, so a mail the server takes is recorded as sent and
// queued for the service, never left of unknown outcome.
class VerdictAtClose : public ProgramEndDeathTest {};

}  // namespace

TEST_F(VerdictAtClose, ClosingWaitsForTheVerdictOnTheFinalDotAndRecordsTheMail)
{
    ScriptedSmtpOptions slow_verdict;
    slow_verdict.replies["DATA_END"] = ScriptedReply::after(std::chrono::seconds(3), "250 OK queued\r\n");
    ScriptedSmtpServer slow(slow_verdict);
    ScopedSmtpRoute route(slow.route(std::chrono::seconds(30)));
    EXPECT_EXIT(
        {
            TougaoWindow window(nullptr, std::make_shared<FakeCredentialStore>());
            window.show();
            set_run(window.host());
            start_send_email_task();
            if (!QTest::qWaitFor([&] { return verdict_awaited(); }, 10000)) std::_Exit(2);
            close_and_end(window);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");

    const Json ledger = read_as_released(data_dir()).ledger;
    ASSERT_EQ(ledger.size(), 1u);
    EXPECT_EQ(ledger[0]["state"], "sent");
    const Json outbox = outbox_as_read_now(data_dir());
    ASSERT_EQ(outbox.size(), 1u);
    EXPECT_EQ(outbox[0]["record"]["channelid"], 301);
}

TEST_F(VerdictAtClose, StoppingTheWaitEndsTheProgramAndLeavesTheMailOfUnknownOutcome)
{
    // The server never answers the final ".": only the author ends the wait.
    ScriptedSmtpOptions no_verdict;
    no_verdict.replies["DATA_END"] = ScriptedReply::silent();
    ScriptedSmtpServer silent(no_verdict);
    ScopedSmtpRoute route(silent.route(std::chrono::seconds(60)));
    EXPECT_EXIT(
        {
            TougaoWindow window(nullptr, std::make_shared<FakeCredentialStore>());
            window.show();
            set_run(window.host());
            start_send_email_task();
            if (!QTest::qWaitFor([&] { return verdict_awaited(); }, 10000)) std::_Exit(2);
            QTimer stopper;
            QObject::connect(&stopper, &QTimer::timeout, &window, [&window] {
                for (VerdictWaitDialog* dialog : window.findChildren<VerdictWaitDialog*>()) {
                    if (!dialog->isVisible()) continue;
                    // The mail's own minute, not the close's five, is the limit.
                    static const QRegularExpression mails_minute(QStringLiteral("^最多还需等待 (1分钟|5\\d秒)$"));
                    if (!mails_minute.match(dialog->countdown_label()->text()).hasMatch()) std::_Exit(4);
                    dialog->stop_button()->click();
                }
            });
            stopper.start(20);
            close_and_end(window);
            std::_Exit(3);  // it returned: the worker, still in its exchange, was not running
        },
        ::testing::ExitedWithCode(0), "");

    // The mail stays in flight: the next start reads it as of unknown
    // outcome, mails that editor no more, and the history says so.
    const Json ledger = read_as_released(data_dir()).ledger;
    ASSERT_EQ(ledger.size(), 1u);
    EXPECT_EQ(ledger[0]["state"], "in_flight");
    EXPECT_FALSE(read_data_file("pendingrecords.json").has_value() &&
                 !Json::parse(*read_data_file("pendingrecords.json")).empty())
        << "a mail of unknown outcome is never reported";
    const Result<std::vector<HistoryRow>> history = load_submission_history(57);
    ASSERT_TRUE(history);
    ASSERT_EQ(history->size(), 1u);
    EXPECT_EQ(history_state_text(history->front()), "结果未知");
    const std::optional<EarlierMail> earlier = look_up_earlier_mail(57, 301, "zhang@163.com", "春天");
    ASSERT_TRUE(earlier) << "the next run would mail the editor again";
    EXPECT_TRUE(earlier->same_channel);
}
