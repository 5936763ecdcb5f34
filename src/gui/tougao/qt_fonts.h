/*
 * Builds a QFont from a FontSpec's family, size and weight.
 */
#pragma once

#include <QFont>

#include "config/fonts.h"

inline QFont to_qfont(const FontSpec& spec)
{
    QFont font(QString::fromLatin1(spec.family), spec.point_size);
    font.setBold(spec.bold);
    return font;
}
