#include "gui/tougao/window/verdict_wait_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/common/palette.h"

namespace {

// Often enough that the countdown never skips a second it shows.
constexpr std::chrono::milliseconds kTickPeriod{200};

}  // namespace

std::string wait_time_text(std::chrono::nanoseconds remaining)
{
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(std::max(remaining, std::chrono::nanoseconds(0)));
    const long long total = seconds.count();
    if (total < 60) return std::to_string(total) + "秒";
    const long long rest = total % 60;
    if (rest == 0) return std::to_string(total / 60) + "分钟";
    return std::to_string(total / 60) + "分" + (rest < 10 ? "0" : "") + std::to_string(rest) + "秒";
}

std::string awaited_mails_text(const std::vector<AwaitedVerdict>& mails)
{
    std::string text;
    for (const AwaitedVerdict& mail : mails) {
        if (!text.empty()) text += "\n";
        text += "《" + mail.works_name + "》的投稿邮件已经发出，正在等待邮件服务器答复是否收下（平台：" + mail.pingtai +
                "，编辑：" + mail.bianji + "，邮箱：" + mail.bianji_email + "）";
    }
    return text;
}

VerdictWaitDialog::VerdictWaitDialog(QWidget* parent, const std::vector<AwaitedVerdict>& mails,
                                     std::chrono::steady_clock::time_point ends_at)
    : QDialog(parent), ends_at_(ends_at)
{
    setWindowTitle(QStringLiteral("正在等待邮件服务器答复"));
    // No close button of its own in the frame: see reject().
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(kPanelWhite));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);

    awaited_ = new QLabel(QString::fromStdString(awaited_mails_text(mails)), this);
    awaited_->setTextFormat(Qt::PlainText);  // the work's title and the editor's fields are outside text
    awaited_->setWordWrap(true);
    awaited_->setStyleSheet(QStringLiteral("color: %1;").arg(kTextDark));
    layout->addWidget(awaited_);

    countdown_ = new QLabel(this);
    countdown_->setTextFormat(Qt::PlainText);
    countdown_->setStyleSheet(QStringLiteral("color: %1;").arg(kHintOrange));
    layout->addWidget(countdown_);

    auto* note = new QLabel(QStringLiteral("收到答复后AI邮箱客户端会自动退出，邮件服务器收下的邮件会记为已投递。"
                                           "停止等待也会退出，但这封邮件的投递结果将记为未知：不会再自动投递该编辑，"
                                           "您可以在邮箱的「已发送」中查看，并在该计划的投稿记录中确认。"),
                            this);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: %1;").arg(kSecondaryTextGrey));
    layout->addWidget(note);

    stop_ = new QPushButton(QStringLiteral("停止等待并退出"), this);
    stop_->setAccessibleName(QStringLiteral("停止等待并退出"));
    stop_->setAutoDefault(false);
    layout->addWidget(stop_, 0, Qt::AlignRight);
    connect(stop_, &QPushButton::clicked, this, [this] { finish(VerdictWaitEnd::StoppedByAuthor); });

    setFixedWidth(520);
    ticker_.setInterval(kTickPeriod);
    connect(&ticker_, &QTimer::timeout, this, &VerdictWaitDialog::tick);
}

VerdictWaitEnd VerdictWaitDialog::wait()
{
    // Everything of the application waits for this dialog, the main window's
    // close request included.
    setWindowModality(Qt::ApplicationModal);
    tick();
    if (finished_) return end_;
    ticker_.start();
    exec();
    ticker_.stop();
    return end_;
}

void VerdictWaitDialog::tick()
{
    if (!verdict_awaited()) {
        finish(VerdictWaitEnd::VerdictCame);
        return;
    }
    const std::chrono::nanoseconds remaining = ends_at_ - std::chrono::steady_clock::now();
    if (remaining <= std::chrono::nanoseconds(0)) {
        finish(VerdictWaitEnd::TimedOut);
        return;
    }
    const QString text = QStringLiteral("最多还需等待 %1").arg(QString::fromStdString(wait_time_text(remaining)));
    if (countdown_->text() != text) countdown_->setText(text);
}

void VerdictWaitDialog::finish(VerdictWaitEnd end)
{
    end_ = end;
    finished_ = true;
    ticker_.stop();
    if (isVisible()) done(QDialog::Accepted);
}
