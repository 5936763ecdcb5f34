#include "gui/tougao/widgets/browser.h"

#include <QDesktopServices>
#include <QUrl>

#include "config/environment.h"

void open_in_browser(const QString& url)
{
    if (const auto browser = environment()->browser) {
        browser(url.toStdString());
        return;
    }
    // Hands the URL to the desktop's handler (xdg-open and the like, started
    // detached); nothing is reported when no browser starts.
    QDesktopServices::openUrl(QUrl(url));
}
