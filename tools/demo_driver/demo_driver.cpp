// The demo's road without a person at the keyboard (scripts/demo.sh --check):
// the real main window, built as the program builds it and pointed by the
// demo build at the stand-in service and the local mail server, walked
// through one submission the way a user walks it:
//
//   the form filled in, 获取投稿计划; 开始投稿 in the plan's operations cell;
//   the mailbox login, and 是 to the question whether the mailbox may be
//   read; in the dialog, the work file picked, 测试投稿 and 开始投稿; the
//   worker mails every editor; the completion pauses the plan; the mailbox
//   watch finds one editor's bounce and another editor's reply (the demo's
//   mail server puts them into the demo mailbox, which it serves over IMAP).
//
// Only time is bent: the engine's clock runs 600 times faster and the worker
// ticks every 100 ms, so the one-mail-a-minute plan takes seconds (unless
// --real-time keeps the program's clock and its one tick a minute). The file
// dialog and the message boxes are answered through their test seams, and
// the code is kept in memory instead of the keyring. The activity log is
// printed, oldest line first; the exit status is 0 when the road ended with
// the plan paused, the bounce and the reply in the log, and no message box
// shown but the question. What the servers received is
// checked by demo.sh, not here.
//
//     demo_driver --cid ID --email MAILBOX --plan ID --work FILE.docx [--real-time] [--hold] < CODE
//
// The mailbox's authorization code is the first line of standard input: a
// command line is there for any user of the machine to read.
//
// With --hold the window stays open after the road until it is closed, and
// its window id is printed last ("window 0x…") for a window dump.
//
// --road picks one of the roads (scripts/demo.sh --bad-days walks them in
// this order, on one data folder and the same stand-ins):
//
//   normal          the road above (the default)
//   refused-login   the code on standard input is wrong: 开始投稿 ends at the
//                   mailbox login with its box and line; no dialog, no run
//   bad-day         the road up to the run; then the mail server is down
//                   (two back-offs), then it closes the connection after the
//                   next message's final "." (an unknown outcome); then it
//                   answers the next final "." only after 2 s, and the
//                   window is closed meanwhile, the question answered yes:
//                   the close waits for that verdict in its dialog; the
//                   plan stays running at the service
//   resume          a second start on the same data folder, the code kept
//                   (as the keyring keeps it): the resume question answered
//                   yes, the run to its end, then the plan's history, where
//                   the mail of unknown outcome is found in 已发送
//
// The bad days are played by the mail server, told through --mode-file
// (tools/smtp_sink/smtp_sink.py).
//
// With --clock-file FILE the sped-up clock is written to FILE as
// "<start, seconds since 1970> <factor>": the clock reads start + (now -
// start) × factor. The demo's mail server dates the bounce and the reply it
// puts into the mailbox by it, as the client's clock would see them arrive.
//
// With --shots DIR the windows are saved as PNG files into DIR at the road's
// moments (tools/demo_screenshot.sh takes the README's pictures so).
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "api/tougao_api/engine/worker.h"
#include "api/tougao_api/mailbox/mailbox_watch_consent.h"
#include "api/tougao_api/records/sent_mail_guard.h"
#include "api/tougao_api/run/tougao_clock.h"
#include "config/environment.h"
#include "extension/logger.h"
#include "gui/common/message_box.h"
#include "gui/desktop/desktop_identity.h"
#include "gui/select_file/file_dialog.h"
#include "gui/select_file/file_selection_window.h"
#include "gui/tougao/activity_log/activity_log_view.h"
#include "gui/tougao/credentials/credential_form.h"
#include "gui/tougao/credentials/credential_store.h"
#include "gui/tougao/widgets/after_first_paint.h"
#include "gui/tougao/widgets/plan_table_model.h"
#include "gui/tougao/window/submission_history_window.h"
#include "gui/tougao/window/tougao_window.h"
#include "gui/tougao/window/verdict_wait_dialog.h"

namespace {

using namespace std::chrono_literals;

constexpr int kTimeFactor = 600;
constexpr auto kDemoWorkerPeriod = 100ms;
constexpr auto kRoadLimit = 120s;
constexpr auto kRealTimeRoadLimit = 15min;
constexpr auto kNoticeSettle = 500ms;

class MemoryCredentialStore : public CredentialStore {
public:
    explicit MemoryCredentialStore(std::string secret = {}) : secret_(std::move(secret)) {}
    CredentialOutcome read() override
    {
        return secret_.empty() ? CredentialOutcome::not_found() : CredentialOutcome::found(secret_);
    }
    CredentialOutcome write(const std::string& secret) override
    {
        secret_ = secret;
        return CredentialOutcome::found({});
    }
    CredentialOutcome remove() override
    {
        secret_.clear();
        return CredentialOutcome::found({});
    }

private:
    std::string secret_;
};

struct Options {
    std::string cid, email, code, plan, work;
    std::string road = "normal";
    std::string mode_file;
    std::string clock_file;
    std::string shots;
    bool hold = false;
    bool real_time = false;
};

std::optional<Options> parse(int argc, char** argv)
{
    Options o;
    const std::map<std::string, std::string*> values{
        {"--cid", &o.cid}, {"--email", &o.email}, {"--plan", &o.plan}, {"--work", &o.work}};
    const std::map<std::string, std::string*> optional_values{
        {"--road", &o.road}, {"--mode-file", &o.mode_file}, {"--shots", &o.shots}, {"--clock-file", &o.clock_file}};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--hold") {
            o.hold = true;
        } else if (arg == "--real-time") {
            o.real_time = true;
        } else if (const auto it = values.find(arg); it != values.end() && i + 1 < argc) {
            *it->second = argv[++i];
        } else if (const auto opt = optional_values.find(arg); opt != optional_values.end() && i + 1 < argc) {
            *opt->second = argv[++i];
        } else {
            return std::nullopt;
        }
    }
    for (const auto& [name, value] : values) {
        if (value->empty()) return std::nullopt;
    }
    if (!std::getline(std::cin, o.code) || o.code.empty()) return std::nullopt;
    const bool known_road =
        o.road == "normal" || o.road == "refused-login" || o.road == "bad-day" || o.road == "resume";
    if (!known_road || (o.road == "bad-day" && o.mode_file.empty())) return std::nullopt;
    return o;
}

// The activity log's messages, oldest first, without their time stamps.
QStringList activity_oldest_first(const TougaoWindow& window)
{
    QStringList lines;
    for (const QString& line : window.log_path()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        lines.prepend(line.section(QStringLiteral(" - "), 1).trimmed());
    }
    return lines;
}

class Road {
public:
    Road(TougaoWindow& window, Options options) : window_(window), options_(std::move(options)) {}

    // Runs the road from the form to the start of the run; the rest is
    // awaited by finish_when_paused. False, with the reason, when a step fails.
    bool start()
    {
        CredentialForm* form = window_.form();
        form->set_user_text(0, QString::fromStdString(options_.cid));
        form->set_user_text(1, QString::fromStdString(options_.email));
        form->set_user_text(CredentialForm::kCodeField, QString::fromStdString(options_.code));
        window_.submit_button()->click();
        const int row = row_of_plan();
        if (row < 0) return fail("plan " + options_.plan + " is not in the table after 获取投稿计划");
        if (options_.road == "normal" && !mailbox_watch_consent()) {
            // The question whether the mailbox may be read comes at this
            // first start: 是.
            MessageBox::push_answer(true);
            expected_boxes_ = 1;
        }

        // The click on 开始投稿 returns once the dialog has closed, so the
        // dialog is worked from inside that wait.
        QTimer dialog_watch;
        QObject::connect(&dialog_watch, &QTimer::timeout, &dialog_watch, [&] {
            for (FileSelectionWindow* dialog : window_.findChildren<FileSelectionWindow*>()) {
                if (!dialog->isVisible()) continue;
                dialog_watch.stop();
                work_dialog(*dialog);
                return;
            }
        });
        dialog_watch.start(20);
        click_operations_cell(row, 20);
        dialog_watch.stop();

        if (!dialog_seen_) return fail("the work-file dialog never opened");
        const QString sent =
            QStringLiteral("投稿成功，请进入 %1 邮箱查看效果").arg(QString::fromStdString(options_.email));
        if (test_mail_hint_ != sent) return fail("the test mail: " + test_mail_hint_.toStdString());
        if (running_worker_count() != 1) return fail("no run started");
        return true;
    }

    // Waits, serving the event loop, until the completion has paused the
    // plan and the worker has ended; then ends the event loop (unless held).
    void finish_when_paused(bool hold, std::function<bool()> once_paused = {})
    {
        deadline_ = std::chrono::steady_clock::now() + (options_.real_time ? kRealTimeRoadLimit : kRoadLimit);
        QObject::connect(&watch_, &QTimer::timeout, &watch_, [this, hold, once_paused] {
            const QStringList lines = activity_oldest_first(window_);
            const auto completed =
                lines.indexOf(QRegularExpression(QStringLiteral("(恭喜您，.*投稿已经完成|.*投稿已经结束).*")));
            const bool paused =
                completed >= 0 &&
                lines.indexOf(QRegularExpression(QStringLiteral(".*AI自助投稿服务已停止！")), completed) > completed;
            if (options_.road == "normal" && !running_shot_taken_ && completed < 0 &&
                !lines.filter(QStringLiteral("投稿成功，平台")).isEmpty()) {
                running_shot_taken_ = true;
                shoot(&window_, "main-window.png");
            }
            // On the good road the watch's findings come after the last
            // mail: one editor's bounce and another's reply.
            const bool mailbox_read =
                options_.road != "normal" || (!lines.filter(QStringLiteral("投稿被退回，平台")).isEmpty() &&
                                              !lines.filter(QStringLiteral("收到编辑回复，平台")).isEmpty());
            if (paused && mailbox_read && running_worker_count() == 0) {
                watch_.stop();
                shoot(&window_, options_.road == "resume" ? "demo-main-window-bad-days.png" : "demo-main-window.png");
                report(once_paused && !once_paused() ? 1 : 0);
                if (hold) {
                    // For a window dump (xwd -id) on an X server.
                    std::printf("window 0x%llx\n", static_cast<unsigned long long>(window_.winId()));
                    std::fflush(stdout);
                } else {
                    // The desktop notice of the end is two D-Bus calls away
                    // (the service's capabilities, then the notice): the
                    // event loop runs a little longer for them.
                    QTimer::singleShot(kNoticeSettle, [this] { QCoreApplication::exit(status_); });
                }
            } else if (std::chrono::steady_clock::now() > deadline_) {
                watch_.stop();
                fail(mailbox_read ? "the run did not end with the plan paused in time"
                                  : "the mailbox watch found no bounce and reply in time");
                report(1);
                QCoreApplication::exit(1);
            }
        });
        watch_.start(50);
    }

    void report(int status)
    {
        std::printf("--- activity log, oldest first ---\n");
        for (const QString& line : activity_oldest_first(window_)) std::printf("%s\n", line.toUtf8().constData());
        const auto boxes = MessageBox::take_shown();
        for (const auto& box : boxes) {
            std::printf("message box: %s | %s\n", box.title.toUtf8().constData(), box.text.toUtf8().constData());
        }
        if (status == 0 && boxes.size() != expected_boxes_) {
            std::printf("demo road: %zu message boxes shown, %zu expected\n", boxes.size(), expected_boxes_);
            status = 1;
        }
        std::printf("demo road %s: %s\n", options_.road.c_str(), status == 0 ? "passed" : "FAILED");
        std::fflush(stdout);
        status_ = status;
    }

    // 开始投稿 with a wrong code: the login is refused, with its box and line,
    // and nothing else happens.
    void refused_login()
    {
        expected_boxes_ = 1;
        fill_form_and_fetch();
        const int row = row_of_plan();
        if (row < 0) {
            report(1);
            return;
        }
        // A dialog would mean the login passed: closed at once, and the road fails.
        QTimer dialog_watch;
        QObject::connect(&dialog_watch, &QTimer::timeout, &dialog_watch, [&] {
            for (FileSelectionWindow* dialog : window_.findChildren<FileSelectionWindow*>()) {
                if (!dialog->isVisible()) continue;
                dialog_seen_ = true;
                dialog->close();
            }
        });
        dialog_watch.start(20);
        click_operations_cell(row, 20);
        dialog_watch.stop();
        if (dialog_seen_) fail("the work-file dialog opened: the login was not refused");
        const bool refused = !dialog_seen_ && activity_oldest_first(window_).contains(QStringLiteral(
                                                  "连接邮件服务器失败，请检测邮箱和授权码，如有问题可联系客服！"));
        if (!refused) fail("no refused-login line");
        if (running_worker_count() != 0) fail("a run started with a wrong code");
        report(refused && running_worker_count() == 0 ? 0 : 1);
    }

    // After the start: the server down (two back-offs), then an unknown
    // outcome, then the window closed while the plan runs.
    void bad_day()
    {
        expected_boxes_ = 1;  // the close question
        set_mail_server("down");
        deadline_ = std::chrono::steady_clock::now() + kRoadLimit;
        QObject::connect(&watch_, &QTimer::timeout, &watch_, [this] {
            const QStringList lines = activity_oldest_first(window_);
            if (phase_ == 0 && lines.filter(QStringLiteral("投稿暂未成功")).size() >= 2) {
                set_mail_server("close-after-dot-once");
                phase_ = 1;
            } else if (phase_ == 1 && !lines.filter(QStringLiteral("投递结果未知")).isEmpty()) {
                // The next mail's verdict comes late; the window is closed
                // while it is awaited.
                set_mail_server("slow-verdict-once");
                phase_ = 2;
                slow_since_ = std::chrono::steady_clock::now();
            } else if (phase_ == 2 && (verdict_awaited() || std::chrono::steady_clock::now() - slow_since_ > 5s)) {
                watch_.stop();
                close_during_the_verdict();
            } else if (std::chrono::steady_clock::now() > deadline_) {
                watch_.stop();
                fail(phase_ == 0 ? "no back-off after the outage" : "no unknown outcome");
                report(1);
                QCoreApplication::exit(1);
            }
        });
        watch_.start(20);
    }

    // The window closed, 是 to the question; when a verdict is awaited, the
    // close waits for it in its dialog, which is shown here, and the close
    // ends when the verdict comes.
    void close_during_the_verdict()
    {
        QTimer dialog_watch;
        QObject::connect(&dialog_watch, &QTimer::timeout, &dialog_watch, [&] {
            for (VerdictWaitDialog* dialog : window_.findChildren<VerdictWaitDialog*>()) {
                if (!dialog->isVisible() || verdict_dialog_seen_) continue;
                verdict_dialog_seen_ = true;
                std::printf("verdict dialog: %s | %s\n", dialog->awaited_label()->text().toUtf8().constData(),
                            dialog->countdown_label()->text().toUtf8().constData());
                shoot_later(dialog, "demo-closing-wait.png");
            }
        });
        dialog_watch.start(20);
        MessageBox::push_answer(true);
        const bool closed = window_.close();
        dialog_watch.stop();
        std::printf("closed %s\n", verdict_dialog_seen_ ? "after the verdict it waited for" : "at once");
        report(closed ? 0 : 1);
        QCoreApplication::exit(status_);
    }

    // The second start: the run was resumed at the question; it runs to its
    // end, then the mail of unknown outcome is settled in the history.
    void resumed()
    {
        expected_boxes_ = 2;  // the resume question, the history's question
        if (running_worker_count() != 1) {
            fail("the run was not resumed after the question");
            report(1);
            QCoreApplication::exit(1);
            return;
        }
        finish_when_paused(false, [this] { return settle_in_history(); });
    }

    bool fail(const std::string& why)
    {
        std::fprintf(stderr, "demo road: %s\n", why.c_str());
        return false;
    }
    int status() const { return status_; }

private:
    // With --shots: `widget` as it is painted now, as DIR/<name>.
    void shoot(QWidget* widget, const char* name) const
    {
        if (options_.shots.empty()) return;
        const QString path = QString::fromStdString(options_.shots + "/" + name);
        if (!widget->grab().save(path)) std::fprintf(stderr, "demo road: cannot save %s\n", name);
    }
    // The same once the widget has been laid out and painted.
    void shoot_later(QWidget* widget, const char* name) const
    {
        if (options_.shots.empty()) return;
        QTimer::singleShot(300, widget, [this, widget, name] { shoot(widget, name); });
    }
    // The main window with `dialog` over it where it stands, outlined (there
    // is no window manager to draw its frame).
    void shoot_over_window(QWidget* dialog, const char* name) const
    {
        if (options_.shots.empty()) return;
        QPixmap canvas = window_.grab();
        QPainter painter(&canvas);
        const QPoint at = dialog->mapToGlobal(QPoint(0, 0)) - window_.mapToGlobal(QPoint(0, 0));
        painter.drawPixmap(at, dialog->grab());
        painter.setPen(QColor(0x99, 0x99, 0x99));
        painter.drawRect(QRect(at, dialog->size()).adjusted(0, 0, -1, -1));
        painter.end();
        if (!canvas.save(QString::fromStdString(options_.shots + "/" + name))) {
            std::fprintf(stderr, "demo road: cannot save %s\n", name);
        }
    }

    void fill_form_and_fetch()
    {
        CredentialForm* form = window_.form();
        form->set_user_text(0, QString::fromStdString(options_.cid));
        form->set_user_text(1, QString::fromStdString(options_.email));
        form->set_user_text(CredentialForm::kCodeField, QString::fromStdString(options_.code));
        window_.submit_button()->click();
        if (row_of_plan() < 0) fail("plan " + options_.plan + " is not in the table after 获取投稿计划");
    }

    void set_mail_server(const std::string& mode)
    {
        const std::string temporary = options_.mode_file + ".tmp";
        std::ofstream(temporary) << mode << "\n";
        std::rename(temporary.c_str(), options_.mode_file.c_str());
        std::printf("mail server: %s\n", mode.c_str());
        std::fflush(stdout);
    }

    // The plan's history: the mail of unknown outcome found in 已发送.
    bool settle_in_history()
    {
        window_.open_submission_history(row_of_plan());
        const auto open = window_.findChildren<SubmissionHistoryWindow*>();
        if (open.isEmpty()) return fail("the history did not open");
        SubmissionHistoryWindow& history = *open.front();
        auto print = [&history](const char* when) {
            std::printf("--- history %s: %s ---\n", when, history.counts_label()->text().toUtf8().constData());
            for (const HistoryRow& row : history.shown_rows()) {
                std::printf("%s | %s | %s | %s | %s\n", row.time.c_str(), row.pingtai.c_str(), row.bianji.c_str(),
                            row.bianji_email.c_str(), history_state_text(row).c_str());
            }
        };
        print("before");
        const std::vector<HistoryRow> rows = history.shown_rows();
        int unknown = -1;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].delivery == HistoryDelivery::Unknown) unknown = static_cast<int>(i);
        }
        if (unknown < 0) return fail("no mail of unknown outcome in the history");
        const std::string address = rows[static_cast<size_t>(unknown)].bianji_email;
        history.table()->selectRow(unknown);
        QCoreApplication::processEvents();
        shoot(&history, "demo-history-unknown.png");
        MessageBox::push_answer(true);
        history.confirm_found_in_sent_folder();
        print("after");
        for (const HistoryRow& row : history.shown_rows()) {
            if (row.bianji_email == address) {
                return row.delivery == HistoryDelivery::Delivered || fail("the answer did not settle the mail");
            }
        }
        return fail("the settled mail left the history");
    }

    int row_of_plan() const
    {
        for (int row = 0; row < window_.table_model()->rowCount(); ++row) {
            if (window_.row_key(row) == QString::fromStdString(options_.plan)) return row;
        }
        return -1;
    }

    void click_operations_cell(int row, int x_offset)
    {
        QTableView* table = window_.table();
        const QRect cell = table->visualRect(table->model()->index(row, PlanTableModel::kOperationsColumn));
        const QPointF point(cell.left() + x_offset, cell.center().y());
        QMouseEvent release(QEvent::MouseButtonRelease, point, table->viewport()->mapToGlobal(point), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(table->viewport(), &release);
    }

    void work_dialog(FileSelectionWindow& dialog)
    {
        dialog_seen_ = true;
        FileDialog::push_answer(QString::fromStdString(options_.work));
        dialog.select_file();
        dialog.test_tougao();
        test_mail_hint_ = dialog.tishi_label()->text();
        if (!options_.shots.empty()) {
            // The hint's new text laid out and painted before the picture.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            shoot_over_window(&dialog, "work-file-dialog.png");
        }
        dialog.start_tougao();
    }

    TougaoWindow& window_;
    Options options_;
    bool dialog_seen_ = false;
    size_t expected_boxes_ = 0;
    int phase_ = 0;
    std::chrono::steady_clock::time_point slow_since_;
    bool verdict_dialog_seen_ = false;
    bool running_shot_taken_ = false;
    QString test_mail_hint_;
    QTimer watch_;
    std::chrono::steady_clock::time_point deadline_;
    int status_ = 1;
};

}  // namespace

int main(int argc, char** argv)
{
    const std::optional<Options> options = parse(argc, argv);
    if (!options) {
        std::fprintf(
            stderr,
            "usage: demo_driver --cid ID --email MAILBOX --plan ID --work FILE.docx "
            "[--road normal|refused-login|bad-day|resume] [--mode-file FILE] [--clock-file FILE] [--shots DIR] "
            "[--real-time] [--hold] "
            "< CODE\n");
        return 2;
    }
    configure_logging();
    QApplication app(argc, argv);
    present_to_desktop(app);
    MessageBox::set_test_mode(true);
    FileDialog::set_test_mode(true);
    // The good road shows the mailbox watch, and its question; the bad days'
    // roads leave the mailbox unread: their question is answered
    // beforehand, so their boxes are their own.
    if (options->road != "normal" && !mailbox_watch_consent()) (void)save_mailbox_watch_consent(false);
    std::optional<ScopedEnvironment> sped_up;
    if (!options->real_time) {
        const auto wall_start = std::chrono::system_clock::now();
        const auto steady_start = std::chrono::steady_clock::now();
        sped_up.emplace([=](Environment& e) {
            e.clock = [=] {
                const auto elapsed = (std::chrono::steady_clock::now() - steady_start) * kTimeFactor;
                return wall_start + std::chrono::duration_cast<std::chrono::system_clock::duration>(elapsed);
            };
            e.worker_period = kDemoWorkerPeriod;
        });
        if (!options->clock_file.empty()) {
            const std::string temporary = options->clock_file + ".tmp";
            const auto since_epoch = std::chrono::duration<double>(wall_start.time_since_epoch()).count();
            std::ofstream(temporary) << std::fixed << since_epoch << " " << kTimeFactor << "\n";
            std::rename(temporary.c_str(), options->clock_file.c_str());
        }
    }

    const std::string& road_name = options->road;
    // The second start finds the code where the first left it, as in the keyring.
    auto store = std::make_shared<MemoryCredentialStore>(road_name == "resume" ? options->code : std::string());
    if (road_name == "resume") MessageBox::push_answer(true);  // 是 to the resume question
    TougaoWindow window(nullptr, store, StartupFetch::AfterFirstPaint);
    window.show();
    Road road(window, *options);
    const auto walk = [&] {
        if (road_name == "refused-login") {
            road.refused_login();
            if (!options->hold) QCoreApplication::exit(road.status());
        } else if (road_name == "resume") {
            road.resumed();
        } else if (road.start()) {
            if (road_name == "bad-day") {
                road.bad_day();
            } else {
                road.finish_when_paused(options->hold);
            }
        } else {
            road.report(1);
            if (!options->hold) QCoreApplication::exit(1);
        }
    };
    // The window takes no input before its first paint, and not until its
    // own work after that paint is done (queued at that paint, ahead of the
    // walk queued here): the road starts where a user's first click would.
    new AfterFirstPaint(&window, [&] { QTimer::singleShot(0, &window, walk); });
    const int loop_status = app.exec();
    const int status = options->hold ? road.status() : loop_status;
    stop_send_email_task();
    if (!wait_until_no_worker(5s)) {
        std::fflush(nullptr);
        std::_Exit(status == 0 ? 1 : status);
    }
    return status;
}
