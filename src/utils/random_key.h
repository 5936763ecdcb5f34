// Keys that tell entries of a data file apart: 16 hexadecimal digits from a
// generator seeded by the system. Any thread.
#pragma once

#include <string>

std::string random_key();
