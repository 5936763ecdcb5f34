#include "gui/tougao/browser.h"

#include <QDesktopServices>
#include <QUrl>

namespace {
std::function<void(const QString&)>& opener()
{
    static std::function<void(const QString&)> f;
    return f;
}
}  // namespace

void open_in_browser(const QString& url)
{
    if (opener()) {
        opener()(url);
        return;
    }
    // Hands the URL to the desktop's handler (xdg-open and the like, started
    // detached); nothing is reported when no browser starts.
    QDesktopServices::openUrl(QUrl(url));
}

void set_browser_opener_for_tests(std::function<void(const QString&)> f) { opener() = std::move(f); }
