/*
 * Picks the platform's call at compile time and turns a refusal into a failed Status carrying the
 * text for errno; on Windows it just succeeds.
 */
#include "process/core_dumps.h"

#include <cerrno>
#include <system_error>

#if defined(__linux__)
#include <sys/prctl.h>
#elif !defined(_WIN32)
#include <sys/resource.h>
#endif

Status forbid_core_dumps()
{
#if defined(__linux__)
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) return fail(std::generic_category().message(errno));
#elif !defined(_WIN32)
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_CORE, &none) != 0) return fail(std::generic_category().message(errno));
#endif
    return {};
}
