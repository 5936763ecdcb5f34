/*
 * Builds the log panel, a header strip with a clear link over a text view and an outer scrollbar,
 * and feeds lines into it. A line from any thread ends up in one function on the UI thread, which
 * puts it on top of the view and then tells assistive technology what was inserted. The view holds
 * the entries; this class keeps no text of its own. Clearing and reading go straight to the view.
 */
#include "gui/tougao/activity_log/activity_log_view.h"

#include <QAccessible>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QThread>

#include "config/fonts.h"
#include "gui/common/palette.h"
#include "gui/common/qt_fonts.h"
#include "gui/common/styled_panel.h"
#include "gui/tougao/activity_log/accessible_activity_log.h"
#include "gui/tougao/activity_log/activity_log_keys.h"
#include "gui/tougao/activity_log/activity_log_text.h"
#include "gui/tougao/widgets/flat_scrollbar.h"
#include "gui/tougao/widgets/link_label.h"

ActivityLogView::ActivityLogView(QWidget* parent) : QWidget(parent)
{
    style_as_panel(this, QStringLiteral("activityLogArea"), kPanelWhite);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);

    auto* header = new QWidget(this);
    style_as_panel(header, QStringLiteral("activityLogHeader"), kHeadingBackground);
    auto* header_row = new QHBoxLayout(header);
    header_row->setContentsMargins(0, 0, 0, 0);
    header_row->setSpacing(0);
    auto* heading = new QLabel(QStringLiteral("投稿记录"), header);
    heading->setFont(to_qfont(TITLE_FONT_12));
    heading->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; }").arg(kHeadingBackground, kTextBlack));
    heading->setContentsMargins(8, 8, 8, 8);
    clear_link_ = new LinkLabel(QStringLiteral("清空记录"), kSecondaryTextGrey, kHeadingBackground, header);
    clear_link_->setFont(to_qfont(APP_FONT_10));
    clear_link_->setContentsMargins(15, 10, 15, 10);
    header_row->addWidget(heading);
    header_row->addStretch(1);
    header_row->addWidget(clear_link_);
    // Spans both columns, so the strip also covers the scrollbar's column.
    grid->addWidget(header, 0, 0, 1, 2);

    install_activity_log_accessibility();
    view_ = new ActivityLogText(this);
    view_->setAccessibleName(QStringLiteral("投稿记录"));
    // Tab reaches the log, where the arrow keys scroll and Ctrl+A and Ctrl+C
    // select and copy; a thin blue line shows that it has the focus.
    view_->setFocusPolicy(Qt::StrongFocus);
    // Both states have a 1 px border, white on white at rest, so gaining the focus does not shift
    // the text.
    view_->setStyleSheet(QStringLiteral("ActivityLogText { border: 1px solid %1; }"
                                        "ActivityLogText:focus { border: 1px solid %2; }")
                             .arg(kPanelWhite, kFieldFocusBlue));
    new ActivityLogKeys(view_);
    // Eight text lines high, as a minimum; the area below the table fills the rest.
    view_->setMinimumHeight(8 * view_->fontMetrics().lineSpacing());

    auto* view_box = new QWidget(this);
    auto* view_margin = new QHBoxLayout(view_box);
    view_margin->setContentsMargins(10, 10, 10, 10);
    view_margin->addWidget(view_);
    grid->addWidget(view_box, 1, 0);

    // A separate bar beside the view, following the view's own (hidden) one.
    vsb_ = new FlatScrollBar(Qt::Vertical, this);
    QScrollBar* inner = view_->verticalScrollBar();
    connect(inner, &QScrollBar::rangeChanged, vsb_, &QScrollBar::setRange);
    connect(inner, &QScrollBar::valueChanged, vsb_, &QScrollBar::setValue);
    // The two bars drive each other without looping, because setValue emits nothing when the value
    // is unchanged.
    connect(vsb_, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
    // A page step has no change signal of its own, so it is copied whenever the range changes.
    connect(inner, &QScrollBar::rangeChanged, vsb_, [this, inner] { vsb_->setPageStep(inner->pageStep()); });
    grid->addWidget(vsb_, 1, 1);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(1, 1);

    connect(clear_link_, &LinkLabel::clicked, this, &ActivityLogView::clear_log);
}

void ActivityLogView::prepend_line(const std::string& line)
{
    const QString text = QString::fromStdString(line);
    // A blocking queued call to the current thread would deadlock, so the UI thread calls
    // directly. Other callers must not hold a lock the UI thread needs, as they wait for its event
    // loop.
    if (QThread::currentThread() == thread()) {
        prepend_on_ui_thread(text);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, text] { prepend_on_ui_thread(text); }, Qt::BlockingQueuedConnection);
}

void ActivityLogView::prepend_on_ui_thread(const QString& line)
{
    // Read before the insertion, since afterwards there is at least one row.
    const bool had_text = view_->paragraphs().row_count() > 0;
    view_->prepend_entry(line);
    // A screen reader hears the new line; nothing is made when none listens.
    if (QAccessible::isActive()) {
        QString inserted = LogParagraphs::paragraphs_of(line).join(QLatin1Char('\n'));
        // The break separates the new text from the old: "a\n" is announced as "a" in an empty log
        // and as "a\n" above earlier lines.
        if (had_text) inserted += QLatin1Char('\n');
        QAccessibleTextInsertEvent event(view_, 0, inserted);
        QAccessible::updateAccessibility(&event);
    }
}

// Does not switch threads as prepend_line does, so call it on the UI thread.
void ActivityLogView::clear_log() { view_->clear(); }

QString ActivityLogView::text() const { return view_->text(); }
