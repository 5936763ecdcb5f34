#include "utils/fileUtils/platform_data_home.h"

#if defined(_WIN32) || defined(__APPLE__)
#include <QStandardPaths>
#include <QString>
#else
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#endif

namespace {

#if !defined(_WIN32) && !defined(__APPLE__)
std::filesystem::path home_folder()
{
    // $HOME first, then the password database, as shells expand "~".
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
        return pw->pw_dir;
    }
    return "/";
}
#endif

}  // namespace

std::filesystem::path platform_data_home()
{
#if defined(_WIN32) || defined(__APPLE__)
    // GenericDataLocation is %LOCALAPPDATA% on Windows and
    // ~/Library/Application Support on macOS.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return std::filesystem::path(folder.toStdU16String());
#else
    // The XDG rules make a relative path invalid, to be ignored: it would put
    // the data wherever the program happened to be started.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
        return xdg;
    }
    return home_folder() / ".local" / "share";
#endif
}
