// Opens a web page in the system's default browser without waiting for it.
// Tests swap the opener to see what would have been opened.
#pragma once

#include <QString>
#include <functional>

void open_in_browser(const QString& url);
void set_browser_opener_for_tests(std::function<void(const QString&)> opener);
