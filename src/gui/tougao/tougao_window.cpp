/*
 * Builds the fixed-size main window, centres it on the primary screen and answers its close
 * requests. The constructor settles size and position first; _setup_ui then has the create_
 * methods make the areas and stacks them in one column. The area pointers are null until those
 * methods have run, so they must come before the layout code. Each area is a child of the window,
 * which deletes it.
 */
#include "gui/tougao/tougao_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "gui/tougao/activity_log_view.h"
#include "gui/tougao/title_bar.h"

int floor_div(int a, int b)
{
    // C++ division rounds toward zero, so a negative quotient with a remainder needs one less: for
    // -57 / 2, q is -28 and the result -29. b must not be 0.
    const int q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

QPoint centred_origin(int screen_width, int screen_height, int width, int height)
{
    // On a 1920 × 1080 screen a 1080 × 680 window lands at (420, 200).
    return {floor_div(screen_width - width, 2), floor_div(screen_height - height, 2)};
}

namespace {

// A white panel with 20 px side margins; the area of each part of the window.
QWidget* make_panel(const char* name, QWidget* parent)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setAttribute(Qt::WA_StyledBackground, true);
    // The selector names this one object, so the white background does not spread to child
    // widgets.
    panel->setStyleSheet(QStringLiteral("#%1 { background: #FFFFFF; }").arg(QString::fromLatin1(name)));
    return panel;
}

}  // namespace

TougaoWindow::TougaoWindow(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Scrivora-AI邮箱客户端-v1.0.8"));
    setObjectName(QStringLiteral("tougaoWindow"));
    // Without this attribute a QWidget subclass does not paint its style sheet's background.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#tougaoWindow { background: #F5F9FF; }"));
    resize(kWidth, kHeight);
    center_window();
    setFixedSize(kWidth, kHeight);
    _setup_ui();
    _init_data();
}

void TougaoWindow::center_window()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no screen the area equals the window's size, which puts the origin at (0, 0).
    const QRect area = screen ? screen->geometry() : QRect(0, 0, kWidth, kHeight);
    const QPoint origin = centred_origin(area.width(), area.height(), kWidth, kHeight);
    setGeometry(origin.x(), origin.y(), kWidth, kHeight);
}

void TougaoWindow::_setup_ui()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    create_title_bar();
    create_form();
    create_table();
    create_logs();
    column->addWidget(title_bar_);
    column->addSpacing(15);
    auto add_with_side_margins = [column](QWidget* area, int stretch = 0) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(20, 0, 20, 0);
        row->addWidget(area);
        column->addLayout(row, stretch);
    };
    add_with_side_margins(form_strip_);
    add_with_side_margins(table_area_);
    column->addSpacing(10);
    // The log takes the height left below the table.
    add_with_side_margins(log_path_, 1);
    column->addSpacing(20);
}

void TougaoWindow::_init_data() {}

void TougaoWindow::create_title_bar()
{
    title_bar_ = new TitleBar(QStringLiteral(":/images/logo.png"), this);
}

void TougaoWindow::create_form()
{
    form_strip_ = make_panel("formStrip", this);
    form_strip_->setFixedHeight(55);
}

void TougaoWindow::create_table()
{
    table_area_ = make_panel("tableArea", this);
    table_area_->setFixedHeight(250);
}

void TougaoWindow::create_logs() { log_path_ = new ActivityLogView(this); }

void TougaoWindow::clear_log() { log_path_->clear_log(); }

bool TougaoWindow::on_click_close() { return true; }

void TougaoWindow::closeEvent(QCloseEvent* event)
{
    // An ignored close event leaves the window open.
    if (on_click_close()) {
        event->accept();
    } else {
        event->ignore();
    }
}
