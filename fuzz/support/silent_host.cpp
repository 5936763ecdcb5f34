#include "support/silent_host.h"

void SilentHost::prepend_line(const std::string& line)
{
    // "YYYY-MM-DD HH:MM:SS - " is 22 bytes; " \n" closes the line.
    messages_.push_back(line.size() >= 24 ? line.substr(22, line.size() - 24) : line);
}
