// The white strip at the top holds the logo, "AI自助投稿", 访问官网 and 清除缓存.
#pragma once

#include <QPixmap>
#include <QWidget>

class LinkLabel;
class QLabel;

class TitleBar : public QWidget {
    Q_OBJECT
public:
    // `logo_resource` is the image's path; a logo that cannot be loaded is
    // logged and left out, and the strip is built without it.
    explicit TitleBar(const QString& logo_resource, QWidget* parent = nullptr);

    LinkLabel* home_page_link() const { return home_page_link_; }
    LinkLabel* clear_cache_link() const { return clear_cache_link_; }
    QLabel* logo_label() const { return logo_label_; }  // null when the logo failed

signals:
    void clear_cache_requested();

private:
    QPixmap logo_;  // kept for the window's lifetime
    QLabel* logo_label_ = nullptr;
    LinkLabel* home_page_link_ = nullptr;
    LinkLabel* clear_cache_link_ = nullptr;
};

// Loads the logo at exactly 118 × 56, scaled with a Lanczos filter (for the
// shipped logo, when the program was built: gui/common/prepared_image.h); a
// null pixmap when the image cannot be read.
QPixmap load_scaled_logo(const QString& path);
