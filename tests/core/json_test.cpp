#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "utils/json.h"

TEST(IdText, AnIdReadsAsDecimalTextWhicheverWayItCame)
{
    struct Case {
        Json id;
        std::string text;
    };
    const Case cases[] = {
        {57, "57"},
        {"57", "57"},
        {57.0, "57"},
        {-3.0, "-3"},
        {57.5, "57.5"},
        {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
        {nullptr, ""},
        // Whole doubles beyond long long's range are shown as sent, never
        // cast: the cast would be undefined (a plan id the fuzzer sent
        // through the pacing gate's registry look-up).
        {1e300, "1e+300"},
        {-1.92958e307, "-1.92958e+307"},
        {9.3e18, "9.3e+18"},
    };
    for (const auto& c : cases) EXPECT_EQ(id_text(c.id), c.text) << c.id.dump();
}
