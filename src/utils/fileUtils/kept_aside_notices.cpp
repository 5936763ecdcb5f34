#include "utils/fileUtils/kept_aside_notices.h"

#include <mutex>
#include <utility>

namespace {

struct Notices {
    std::mutex mutex;
    std::vector<KeptAsideNotice> waiting;
};

Notices& notices()
{
    // Never destroyed: a worker may keep a file aside while the process ends.
    static Notices* n = new Notices;
    return *n;
}

}  // namespace

void add_kept_aside_notice(KeptAsideNotice notice)
{
    std::lock_guard lock(notices().mutex);
    notices().waiting.push_back(std::move(notice));
}

std::vector<KeptAsideNotice> take_kept_aside_notices()
{
    std::lock_guard lock(notices().mutex);
    return std::exchange(notices().waiting, {});
}
