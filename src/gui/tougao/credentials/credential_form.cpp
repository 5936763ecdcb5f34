#include "gui/tougao/credentials/credential_form.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include "config/fonts.h"
#include "config/settings.h"
#include "gui/common/palette.h"
#include "gui/common/qt_fonts.h"
#include "gui/common/styled_panel.h"
#include "gui/tougao/credentials/form_values_check.h"
#include "gui/tougao/widgets/browser.h"
#include "gui/tougao/widgets/link_label.h"

namespace {

// The 1 px ring is the field's only border, a quiet grey at rest and blue
// while the field has the focus. The text colour tells the two states apart;
// it goes into the style sheet, since a styled field ignores its palette.
QString field_style(QLatin1StringView text_colour)
{
    return QStringLiteral(
               "QLineEdit { color: %1; background: %2; border: 1px solid %3;"
               " padding: 8px 10px; }"
               "QLineEdit:focus { border: 1px solid %4; }")
        .arg(text_colour, kPanelWhite, kFieldBorderGrey, kFieldFocusBlue);
}

// A box that gives `widget` outer margins inside the strip's row.
QWidget* with_margins(QWidget* widget, int left, int top, int right, int bottom, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(left, top, right, bottom);
    layout->setSpacing(0);
    layout->addWidget(widget);
    return box;
}

}  // namespace

CredentialForm::CredentialForm(QWidget* parent) : QWidget(parent)
{
    style_as_panel(this, QStringLiteral("formStrip"), kPanelWhite);
    setMinimumHeight(50);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 10, 0, 10);
    row->setSpacing(0);

    for (int field = 0; field < kFieldCount; ++field) {
        auto* entry = new QLineEdit(this);
        entry->setFont(to_qfont(APP_FONT_10));
        entry->setAccessibleName(form_placeholders[static_cast<size_t>(field)]);
        // 25 average characters wide, plus the inner space and the ring.
        entry->setFixedWidth(25 * entry->fontMetrics().averageCharWidth() + 2 * 10 + 2 * 1);
        entry->installEventFilter(this);
        entries_[static_cast<size_t>(field)] = entry;
        show_placeholder(field);
        row->addWidget(with_margins(entry, 10, 5, 0, 5, this), 0, Qt::AlignVCenter);
    }

    submit_button_ = new QPushButton(QStringLiteral("获取投稿计划"), this);
    submit_button_->setFont(to_qfont(APP_FONT_11));
    submit_button_->setCursor(Qt::PointingHandCursor);
    submit_button_->setAccessibleName(QStringLiteral("获取投稿计划"));
    submit_button_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: 1px ridge %2; padding: 5px 12px; }"
                       "QPushButton:focus { border: 1px solid %3; }")
            .arg(kPanelWhite, kAccentBlue, kTextDark));
    row->addWidget(with_margins(submit_button_, 10, 0, 10, 0, this), 0, Qt::AlignVCenter);

    auth_code_link_ = new LinkLabel(QStringLiteral("获取邮箱授权码"), kAccentBlue, kPanelWhite, this);
    auth_code_link_->setFont(to_qfont(APP_FONT_10));
    row->addWidget(with_margins(auth_code_link_, 15, 0, 15, 0, this), 0, Qt::AlignVCenter);
    row->addStretch(1);

    connect(submit_button_, &QPushButton::clicked, this, &CredentialForm::submit_requested);
    // The browser starts on its own; the program does not wait for it.
    connect(auth_code_link_, &LinkLabel::clicked, this, [] { open_in_browser(QString::fromUtf8(AUTH_CODE_HELP_URL)); });
}

bool CredentialForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        for (int field = 0; field < kFieldCount; ++field) {
            if (watched != entries_[static_cast<size_t>(field)]) continue;
            if (event->type() == QEvent::FocusIn) {
                on_entry_focus_in(field);
            } else {
                on_entry_focus_out(field);
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CredentialForm::on_entry_focus_in(int field)
{
    // A field holding the user's text keeps it, even text that reads like a
    // placeholder.
    if (placeholder_shown_.at(static_cast<size_t>(field))) show_user_text(field, QString());
}

void CredentialForm::on_entry_focus_out(int field)
{
    // Blanks are text: only a field left truly empty gets its placeholder back.
    if (entry(field)->text().isEmpty()) show_placeholder(field);
}

void CredentialForm::set_user_text(int field, const QString& text) { show_user_text(field, text); }

bool CredentialForm::shows_placeholder(int field) const { return placeholder_shown_.at(static_cast<size_t>(field)); }

std::array<QString, CredentialForm::kFieldCount> CredentialForm::texts() const
{
    return {entries_[0]->text(), entries_[1]->text(), entries_[2]->text()};
}

void CredentialForm::show_placeholder(int field)
{
    QLineEdit* e = entry(field);
    placeholder_shown_.at(static_cast<size_t>(field)) = true;
    if (field == kCodeField) e->setEchoMode(QLineEdit::Normal);
    e->setText(form_placeholders[static_cast<size_t>(field)]);
    e->setStyleSheet(field_style(kPlaceholderGrey));
}

void CredentialForm::show_user_text(int field, const QString& text)
{
    QLineEdit* e = entry(field);
    placeholder_shown_.at(static_cast<size_t>(field)) = false;
    if (field == kCodeField) e->setEchoMode(QLineEdit::Password);
    e->setText(text);
    e->setStyleSheet(field_style(kTextDark));
}
