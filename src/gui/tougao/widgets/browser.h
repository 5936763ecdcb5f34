// Opens a web page in the system's default browser without waiting for it,
// or hands it to the environment's browser (a test's, to see what would
// have been opened).
#pragma once

#include <QString>

void open_in_browser(const QString& url);
