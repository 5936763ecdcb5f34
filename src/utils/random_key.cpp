#include "utils/random_key.h"

#include <cstdio>
#include <mutex>
#include <random>

std::string random_key()
{
    // Never destroyed: a worker may still make a key while the process ends.
    static auto* mutex = new std::mutex;
    static auto* source = new std::mt19937_64{std::random_device{}()};
    unsigned long long value = 0;
    {
        std::lock_guard lock(*mutex);
        value = (*source)();
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", value);
    return text;
}
