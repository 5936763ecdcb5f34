// The named fonts. The family is asked for by name; where the platform lacks
// Lato, the toolkit substitutes its own.
#pragma once

struct FontSpec {
    const char* family;
    int point_size;
    bool bold;
};

inline constexpr FontSpec APP_FONT{"Lato", 12, false};
inline constexpr FontSpec APP_FONT_10{"Lato", 10, false};
inline constexpr FontSpec APP_FONT_11{"Lato", 11, false};
inline constexpr FontSpec TITLE_FONT{"Lato", 14, true};
inline constexpr FontSpec TITLE_FONT_12{"Lato", 12, true};
inline constexpr FontSpec TITLE_FONT_13{"Lato", 13, true};
