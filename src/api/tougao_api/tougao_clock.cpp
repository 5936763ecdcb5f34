/*
 * Falls back to the system clock when the environment supplies none.
 */
#include "api/tougao_api/tougao_clock.h"

#include "config/environment.h"

TougaoTime tougao_now()
{
    const auto clock = environment()->clock;
    return clock ? clock() : std::chrono::system_clock::now();
}
