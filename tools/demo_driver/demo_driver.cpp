// The demo's road without a person at the keyboard (scripts/demo.sh --check):
// the real main window, built as the program builds it and pointed by the
// demo build at the stand-in service and the local mail server, walked
// through one submission the way a user walks it:
//
//   the form filled in, 获取投稿计划; 开始投稿 in the plan's operations cell;
//   the mailbox login; in the dialog, the work file picked, 测试投稿 and
//   开始投稿; the worker mails every editor; the completion pauses the plan.
//
// Only time is bent: the engine's clock runs 600 times faster and the worker
// ticks every 100 ms, so the one-mail-a-minute plan takes seconds (unless
// --real-time keeps the program's clock and its one tick a minute). The file
// dialog and the message boxes are answered through their test seams, and
// the code is kept in memory instead of the keyring. The activity log is
// printed, oldest line first; the exit status is 0 when the road ended with
// the plan paused and no message box shown. What the servers received is
// checked by demo.sh, not here.
//
//     demo_driver --cid ID --email MAILBOX --plan ID --work FILE.docx [--real-time] [--hold] < CODE
//
// The mailbox's authorization code is the first line of standard input: a
// command line is there for any user of the machine to read.
//
// With --hold the window stays open after the road until it is closed, and
// its window id is printed last ("window 0x…") for a window dump.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "api/tougao_api/tougao_clock.h"
#include "api/tougao_api/worker.h"
#include "config/environment.h"
#include "extension/logger.h"
#include "gui/common/message_box.h"
#include "gui/desktop/desktop_identity.h"
#include "gui/select_file/file_dialog.h"
#include "gui/select_file/file_selection_window.h"
#include "gui/tougao/activity_log_view.h"
#include "gui/tougao/after_first_paint.h"
#include "gui/tougao/credential_form.h"
#include "gui/tougao/credential_store.h"
#include "gui/tougao/plan_table_model.h"
#include "gui/tougao/tougao_window.h"

namespace {

using namespace std::chrono_literals;

constexpr int kTimeFactor = 600;
constexpr auto kDemoWorkerPeriod = 100ms;
constexpr auto kRoadLimit = 120s;
constexpr auto kRealTimeRoadLimit = 15min;

class MemoryCredentialStore : public CredentialStore {
public:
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
    bool hold = false;
    bool real_time = false;
};

std::optional<Options> parse(int argc, char** argv)
{
    Options o;
    const std::map<std::string, std::string*> values{
        {"--cid", &o.cid}, {"--email", &o.email}, {"--plan", &o.plan}, {"--work", &o.work}};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--hold") {
            o.hold = true;
        } else if (arg == "--real-time") {
            o.real_time = true;
        } else if (const auto it = values.find(arg); it != values.end() && i + 1 < argc) {
            *it->second = argv[++i];
        } else {
            return std::nullopt;
        }
    }
    for (const auto& [name, value] : values) {
        if (value->empty()) return std::nullopt;
    }
    if (!std::getline(std::cin, o.code) || o.code.empty()) return std::nullopt;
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
    void finish_when_paused(bool hold)
    {
        deadline_ = std::chrono::steady_clock::now() + (options_.real_time ? kRealTimeRoadLimit : kRoadLimit);
        QObject::connect(&watch_, &QTimer::timeout, &watch_, [this, hold] {
            const QStringList lines = activity_oldest_first(window_);
            const auto completed = lines.indexOf(QRegularExpression(QStringLiteral("恭喜您，.*投稿已经完成.*")));
            const bool paused =
                completed >= 0 &&
                lines.indexOf(QRegularExpression(QStringLiteral(".*AI自助投稿服务已停止！")), completed) > completed;
            if (paused && running_worker_count() == 0) {
                watch_.stop();
                report(0);
                if (hold) {
                    // For a window dump (xwd -id) on an X server.
                    std::printf("window 0x%llx\n", static_cast<unsigned long long>(window_.winId()));
                    std::fflush(stdout);
                } else {
                    QCoreApplication::exit(0);
                }
            } else if (std::chrono::steady_clock::now() > deadline_) {
                watch_.stop();
                fail("the run did not end with the plan paused in time");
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
        if (status == 0 && !boxes.empty()) {
            std::printf("demo road: a message box was shown\n");
            status = 1;
        }
        std::printf("demo road: %s\n", status == 0 ? "plan paused after the last editor" : "FAILED");
        std::fflush(stdout);
        status_ = status;
    }

    bool fail(const std::string& why)
    {
        std::fprintf(stderr, "demo road: %s\n", why.c_str());
        return false;
    }
    int status() const { return status_; }

private:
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
        dialog.start_tougao();
    }

    TougaoWindow& window_;
    Options options_;
    bool dialog_seen_ = false;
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
        std::fprintf(stderr,
                     "usage: demo_driver --cid ID --email MAILBOX --plan ID --work FILE.docx "
                     "[--real-time] [--hold] < CODE\n");
        return 2;
    }
    configure_logging();
    QApplication app(argc, argv);
    present_to_desktop(app);
    MessageBox::set_test_mode(true);
    FileDialog::set_test_mode(true);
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
    }

    TougaoWindow window(nullptr, std::make_shared<MemoryCredentialStore>(), StartupFetch::AfterFirstPaint);
    window.show();
    Road road(window, *options);
    const auto walk = [&] {
        if (road.start()) {
            road.finish_when_paused(options->hold);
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
