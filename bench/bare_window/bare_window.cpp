// The yardstick of startup_ratio_bench: a window of the same widgets, sizes,
// fonts and colours as the client's main window with nothing stored (title
// bar with the logo, the credential form, the empty plan table with its
// headings, the activity log), built from Qt Widgets alone. No library of
// ours, no libcurl, no keyring, no data files, no translation or icons, so
// what the client takes beyond this window's start is its own.
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// The size is in points, so the pixel size follows the screen's DPI. Qt substitutes another family
// when Lato is not installed, and every width taken from the font's metrics then shifts with it.
QFont lato(int points, bool bold)
{
    QFont font(QStringLiteral("Lato"), points);
    font.setBold(bold);
    return font;
}

// Looks like a link but is a plain label: the colour goes into the style sheet through %1, and no
// click is handled. The font is left to the caller, which needs a different size in each strip.
QLabel* link(const QString& text, const QString& colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: #FFFFFF; }").arg(colour));
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

QWidget* title_bar(QWidget* parent)
{
    auto* bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("titleBar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    // The #titleBar selector keeps the rule to this widget; a rule without a selector would also
    // reach the labels inside it. The other areas name themselves for the same reason.
    bar->setStyleSheet(QStringLiteral("#titleBar { background: #FFFFFF; }"));
    bar->setMinimumHeight(68);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    auto* logo = new QLabel(bar);
    // The picture is forced to exactly 118 by 56 whatever its own proportions. If it can't be
    // loaded the pixmap is null and the label stays blank, still holding its place.
    logo->setPixmap(
        QPixmap(QStringLiteral(SCRIVORA_LOGO_PNG)).scaled(118, 56, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    // Picture plus margins: 15 + 118 + 15 = 148 wide and 10 + 56 + 10 = 76 high, so a change to
    // the scaled size or the margins must be carried over here.
    logo->setFixedSize(148, 76);
    logo->setContentsMargins(15, 10, 15, 10);
    row->addWidget(logo, 0, Qt::AlignVCenter);
    auto* title = new QLabel(QStringLiteral("AI自助投稿"), bar);
    title->setStyleSheet(QStringLiteral("QLabel { color: #FF6600; background: #FFFFFF; }"));
    for (QLabel* label : {title, link(QStringLiteral("访问官网"), QStringLiteral("#2DA9FA"), bar),
                          link(QStringLiteral("清除缓存"), QStringLiteral("#2DA9FA"), bar)}) {
        label->setFont(lato(13, true));
        // The 15 pixels on top only make the label taller; as it is centred in the row, its text
        // sits about half that below the logo's middle.
        label->setContentsMargins(10, 15, 10, 0);
        row->addWidget(label, 0, Qt::AlignVCenter);
    }
    row->addStretch(1);
    return bar;
}

QWidget* form(QWidget* parent)
{
    auto* strip = new QWidget(parent);
    strip->setObjectName(QStringLiteral("formStrip"));
    strip->setAttribute(Qt::WA_StyledBackground, true);
    strip->setStyleSheet(QStringLiteral("#formStrip { background: #FFFFFF; }"));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 10, 0, 10);
    for (const QString& placeholder : {QStringLiteral("请输入官网账号ID"), QStringLiteral("请输入QQ或163邮箱"),
                                       QStringLiteral("请输入邮箱授权码")}) {
        // The prompt is the entry's real text, drawn in grey by the style sheet, not Qt's
        // placeholder text, so typing does not make it vanish.
        auto* entry = new QLineEdit(placeholder, strip);
        entry->setFont(lato(10, false));
        // Room for 25 average characters plus 22 pixels for the style sheet's sides: 2 x 10
        // padding and 2 x 1 border. With an average width of 8 the entry is 25 x 8 + 22 = 222
        // pixels. The font must be set first, since the metrics come from it.
        entry->setFixedWidth(25 * entry->fontMetrics().averageCharWidth() + 22);
        entry->setStyleSheet(
            QStringLiteral("QLineEdit { color: #AEAEAE; background: #FFFFFF; border: 1px solid #F2F2F2;"
                           " padding: 8px 10px; } QLineEdit:focus { border: 1px solid #5EBCFB; }"));
        row->addWidget(entry, 0, Qt::AlignVCenter);
    }
    auto* button = new QPushButton(QStringLiteral("获取投稿计划"), strip);
    button->setFont(lato(11, false));
    button->setStyleSheet(QStringLiteral(
        "QPushButton { color: #FFFFFF; background: #2DA9FA; border: 1px ridge #2DA9FA; padding: 5px 12px; }"));
    row->addWidget(button, 0, Qt::AlignVCenter);
    auto* help = link(QStringLiteral("获取邮箱授权码"), QStringLiteral("#2DA9FA"), strip);
    help->setFont(lato(10, false));
    row->addWidget(help, 0, Qt::AlignVCenter);
    row->addStretch(1);
    return strip;
}

QWidget* table(QWidget* parent)
{
    auto* area = new QWidget(parent);
    area->setObjectName(QStringLiteral("tableArea"));
    area->setAttribute(Qt::WA_StyledBackground, true);
    area->setStyleSheet(QStringLiteral("#tableArea { background: #FFFFFF; }"));
    area->setFixedHeight(250);
    // The area is the parent because a view does not take ownership of its model. No rows and
    // eight columns, one for each heading below.
    auto* model = new QStandardItemModel(0, 8, area);
    model->setHorizontalHeaderLabels({QStringLiteral("序号"), QStringLiteral("作品"), QStringLiteral("投稿平台"),
                                      QStringLiteral("已投"), QStringLiteral("投稿频次"), QStringLiteral("日限"),
                                      QStringLiteral("状态"), QStringLiteral("操作")});
    auto* view = new QTableView(area);
    view->setModel(model);
    view->setFont(lato(10, false));
    view->setFrameShape(QFrame::NoFrame);
    view->setShowGrid(false);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The header needs its own font rule, as it would otherwise take the 10 point font set on the
    // view.
    view->setStyleSheet(QStringLiteral(
        "QTableView { background: #FFFFFF; border: none; padding: 0; outline: none; }"
        "QHeaderView { font-family: \"Lato\"; font-size: 12pt; font-weight: bold; }"
        "QHeaderView::section { background: #F8F8F8; color: #000000; padding: 8px 4px; border: none; }"));
    view->verticalHeader()->hide();
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The columns share the view's width equally and can't be dragged: at 1024 pixels each of the
    // eight gets 128.
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    auto* row = new QHBoxLayout(area);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(view);
    // A separate bar beside the view, whose own bars are off. It is not connected to the view.
    auto* bar = new QScrollBar(Qt::Vertical, area);
    row->addWidget(bar);
    return area;
}

QWidget* log(QWidget* parent)
{
    auto* area = new QWidget(parent);
    area->setObjectName(QStringLiteral("activityLogArea"));
    area->setAttribute(Qt::WA_StyledBackground, true);
    area->setStyleSheet(QStringLiteral("#activityLogArea { background: #FFFFFF; }"));
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    auto* header = new QWidget(area);
    header->setObjectName(QStringLiteral("activityLogHeader"));
    header->setAttribute(Qt::WA_StyledBackground, true);
    header->setStyleSheet(QStringLiteral("#activityLogHeader { background: #F8F8F8; }"));
    auto* header_row = new QHBoxLayout(header);
    auto* heading = new QLabel(QStringLiteral("投稿记录"), header);
    heading->setFont(lato(12, true));
    header_row->addWidget(heading);
    header_row->addStretch(1);
    auto* clear = new QLabel(QStringLiteral("清空记录"), header);
    clear->setFont(lato(10, false));
    clear->setStyleSheet(QStringLiteral("QLabel { color: #666666; background: #F8F8F8; }"));
    header_row->addWidget(clear);
    column->addWidget(header);
    auto* text = new QTextEdit(area);
    text->setReadOnly(true);
    text->setFrameShape(QFrame::NoFrame);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setStyleSheet(QStringLiteral("QTextEdit { background: #FFFFFF; color: #666666; border: none; }"));
    // The stretch of 1 gives the text all the height the header leaves.
    column->addWidget(text, 1);
    return area;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Declared after the application so that it is destroyed before it, as Qt requires of widgets.
    QWidget window;
    window.setWindowTitle(QStringLiteral("Scrivora-AI邮箱客户端-v1.0.8"));
    window.setObjectName(QStringLiteral("tougaoWindow"));
    window.setAttribute(Qt::WA_StyledBackground, true);
    window.setStyleSheet(QStringLiteral("#tougaoWindow { background: #F5F9FF; }"));
    window.setFixedSize(1080, 680);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(title_bar(&window));
    column->addSpacing(15);
    // A braced list is evaluated left to right, so the form is created before the table, which
    // also sets the tab order. Each area gets a row of its own for the 20 pixel side margins,
    // leaving 1080 - 40 = 1040 pixels, while the title bar spans the full width.
    for (QWidget* area : {form(&window), table(&window)}) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(20, 0, 20, 0);
        row->addWidget(area);
        column->addLayout(row);
    }
    column->addSpacing(10);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(20, 0, 20, 0);
    row->addWidget(log(&window));
    // Only this row has a stretch, so the log takes the height left over from the 680 pixels after
    // the title bar, the form, the 250 pixel table and the 15, 10 and 20 pixel gaps.
    column->addLayout(row, 1);
    column->addSpacing(20);
    // Without this, Qt would focus the first entry when the window becomes active, and it would be
    // drawn with its blue focus border.
    window.setFocus(Qt::OtherFocusReason);
    window.show();
    return app.exec();
}
