/*
 * Lays out the strip from left to right: logo, title, then two links, with the spare width after
 * them. The logo comes from an image prepared at its final size or, failing that, is loaded and
 * scaled here; when both fail the strip starts with the title. One link opens the home page
 * directly, while the other only emits clear_cache_requested and leaves the work to whoever
 * connects to it.
 */
#include "gui/tougao/widgets/title_bar.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>

#include "config/fonts.h"
#include "config/settings.h"
#include "extension/logger.h"
#include "gui/common/palette.h"
#include "gui/common/prepared_image.h"
#include "gui/common/qt_fonts.h"
#include "gui/common/styled_panel.h"
#include "gui/tougao/widgets/browser.h"
#include "gui/tougao/widgets/lanczos_scale.h"
#include "gui/tougao/widgets/link_label.h"

QPixmap load_scaled_logo(const QString& path)
{
    // The aspect ratio is not kept: the logo fills its 118 × 56 box.
    const QSize box(118, 56);
    // The shipped logo was scaled so when the program was built.
    if (const QImage prepared = prepared_image(path, box); !prepared.isNull()) return QPixmap::fromImage(prepared);
    QImage image(path);
    // An image that cannot be loaded ends as a null pixmap, which the constructor takes as its
    // sign to log and go on without a logo.
    if (image.isNull()) return {};
    return QPixmap::fromImage(lanczos_scaled(image, box.width(), box.height()));
}

TitleBar::TitleBar(const QString& logo_resource, QWidget* parent) : QWidget(parent)
{
    style_as_panel(this, QStringLiteral("titleBar"), kPanelWhite);
    setMinimumHeight(68);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    logo_ = load_scaled_logo(logo_resource);
    if (logo_.isNull()) {
        logger.error("标题栏图标加载失败: " + logo_resource.toStdString());
    } else {
        logo_label_ = new QLabel(this);
        logo_label_->setPixmap(logo_);
        // 118 + 2 × 15 by 56 + 2 × 10: the margins set next take exactly what was added, leaving
        // the logo its full 118 × 56.
        logo_label_->setFixedSize(118 + 30, 56 + 20);
        logo_label_->setContentsMargins(15, 10, 15, 10);
        logo_label_->setStyleSheet(QStringLiteral("QLabel { background: %1; }").arg(kPanelWhite));
        row->addWidget(logo_label_, 0, Qt::AlignVCenter);
    }

    // Text items have 15 px above them and none below; each is centred in the
    // part of the strip below that margin.
    auto add_text = [&](QLabel* label) {
        label->setFont(to_qfont(TITLE_FONT_13));
        label->setContentsMargins(10, 15, 10, 0);
        row->addWidget(label, 0, Qt::AlignVCenter);
    };
    auto* title = new QLabel(QStringLiteral("AI自助投稿"), this);
    title->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; }").arg(kHintOrange, kPanelWhite));
    add_text(title);

    home_page_link_ = new LinkLabel(QStringLiteral("访问官网"), kAccentBlue, kPanelWhite, this);
    add_text(home_page_link_);
    clear_cache_link_ = new LinkLabel(QStringLiteral("清除缓存"), kAccentBlue, kPanelWhite, this);
    add_text(clear_cache_link_);
    row->addStretch(1);

    // With this as the context object, the connection ends when the title bar is destroyed.
    connect(home_page_link_, &LinkLabel::clicked, this, [] { open_in_browser(QString::fromUtf8(HOME_PAGE_URL)); });
    connect(clear_cache_link_, &LinkLabel::clicked, this, &TitleBar::clear_cache_requested);
}
