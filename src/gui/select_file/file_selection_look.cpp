// The dialog's widgets, top to bottom: heading, work-file row, attachment
// row, the two buttons, and the hint in the height left below them. Every
// area is white; only 开始投稿 is blue.
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/fonts.h"
#include "gui/common/palette.h"
#include "gui/common/qt_fonts.h"
#include "gui/select_file/file_selection_window.h"
#include "gui/select_file/wrapping_label.h"
#include "utils/json_text.h"

namespace {

QString label_style(QLatin1StringView colour)
{
    return QStringLiteral("QLabel { color: %1; background: %2; }").arg(colour, kPanelWhite);
}

// Labels show the work's title, paths and the mail server's replies: as
// plain text, so that markup in them is never rendered or followed.
template <typename Label>
Label* styled(Label* label, QLatin1StringView colour, const QString& accessible_name)
{
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(label_style(colour));
    label->setAccessibleName(accessible_name);
    return label;
}

// A row of the dialog with its outer margins; its items go left to right,
// each centred vertically.
QHBoxLayout* row(QVBoxLayout* column, int left, int top, int right, int bottom)
{
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(left, top, right, bottom);
    layout->setSpacing(0);
    column->addLayout(layout);
    return layout;
}

QPushButton* button(const QString& text, const FontSpec& font, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setFont(to_qfont(font));
    b->setCursor(Qt::PointingHandCursor);
    b->setAccessibleName(text);
    // Enter must not press a button the user did not point at.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

// 开始投稿 and 测试投稿: a 1 px ridge, 8 px above and below the text, the same
// colours while pressed, 12 average characters of their font wide.
void style_main_button(QPushButton* b, QLatin1StringView text_colour, QLatin1StringView background)
{
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 1px ridge %2;"
                                    " padding: 8px 0px; }"
                                    "QPushButton:pressed { color: %1; background: %2; }"
                                    "QPushButton:disabled { color: %3; }")
                         .arg(text_colour, background, kDisabledTextGrey));
    b->setFixedWidth(12 * b->fontMetrics().averageCharWidth() + 2 * 1);
}

std::string works_name_of(const Json& plan)
{
    if (!plan.is_object() || !plan.contains("works_name")) return {};
    return json_text(plan.at("works_name"));
}

}  // namespace

void FileSelectionWindow::_setup_ui()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    const QString heading = QStringLiteral("请选择《%1》的作品文件").arg(QString::fromStdString(works_name_of(plan_)));
    heading_label_ = styled(new QLabel(heading, this), kTextDark, heading);
    QHBoxLayout* heading_row = row(column, 30, 30, 30, 10);
    heading_row->addWidget(heading_label_);
    heading_row->addStretch(1);

    QHBoxLayout* work_row = row(column, 30, 10, 30, 10);
    work_row->addWidget(styled(new QLabel(QStringLiteral("作品文件："), this), kTextDark, QStringLiteral("作品文件")),
                        0, Qt::AlignVCenter);
    xz_file_path_ = styled(new WrappingLabel(QStringLiteral("只支持 docx 格式的 word文档"), kWorkFileWrap, this),
                           kSecondaryTextGrey, QStringLiteral("作品文件路径"));
    work_row->addWidget(xz_file_path_, 0, Qt::AlignVCenter);
    select_file_button_ = button(QStringLiteral("点击选择"), APP_FONT_10, this);
    select_file_button_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: none; padding: 2px 4px; }")
            .arg(kFlatButtonBlue, kPanelWhite));
    work_row->addSpacing(15);
    work_row->addWidget(select_file_button_, 0, Qt::AlignVCenter);
    work_row->addStretch(1);

    QHBoxLayout* attachment_row = row(column, 30, 10, 30, 10);
    attachment_row->addWidget(
        styled(new QLabel(QStringLiteral("邮件附件："), this), kTextDark, QStringLiteral("邮件附件")), 0,
        Qt::AlignVCenter);
    tg_file_path_ = styled(
        new WrappingLabel(QStringLiteral("系统会复制一份作品用于投稿，投稿期间请勿删除！"), kAttachmentWrap, this),
        kSecondaryTextGrey, QStringLiteral("邮件附件路径"));
    attachment_row->addWidget(tg_file_path_, 0, Qt::AlignVCenter);
    attachment_row->addStretch(1);

    start_tougao_button_ = button(QStringLiteral("开始投稿"), APP_FONT_11, this);
    style_main_button(start_tougao_button_, kPanelWhite, kAccentBlue);
    test_tougao_button_ = button(QStringLiteral("测试投稿"), APP_FONT_11, this);
    style_main_button(test_tougao_button_, kFlatButtonBlue, kPanelWhite);
    QHBoxLayout* buttons = row(column, 0, 30, 0, 0);
    buttons->addStretch(1);
    buttons->addSpacing(10);
    buttons->addWidget(start_tougao_button_);
    buttons->addSpacing(10 + 10);
    buttons->addWidget(test_tougao_button_);
    buttons->addSpacing(10);
    buttons->addStretch(1);

    // The hint takes the height left below the buttons and sits in its middle.
    tishi_label_ = styled(new QLabel(this), kHintOrange, QStringLiteral("提示"));
    auto* hint_area = new QVBoxLayout;
    hint_area->setContentsMargins(0, 10, 0, 30);
    hint_area->addWidget(tishi_label_, 1, Qt::AlignCenter);
    column->addLayout(hint_area, 1);

    connect(select_file_button_, &QPushButton::clicked, this, &FileSelectionWindow::select_file);
    connect(start_tougao_button_, &QPushButton::clicked, this, &FileSelectionWindow::start_tougao);
    connect(test_tougao_button_, &QPushButton::clicked, this, &FileSelectionWindow::test_tougao);
}
