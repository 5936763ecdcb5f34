// The named fonts of config/fonts.h as the widgets take them.
#pragma once

#include <QFont>

#include "config/fonts.h"

inline QFont to_qfont(const FontSpec& named)
{
    QFont font(QString::fromLatin1(named.family), named.point_size);
    font.setBold(named.bold);
    return font;
}
