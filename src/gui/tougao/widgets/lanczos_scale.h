// Scaling with a Lanczos filter (three lobes), for the title bar's logo.
// Qt's own smooth scaling is bilinear, which blurs the logo's lettering when
// it halves the image.
#pragma once

#include <QImage>

// `source` scaled to exactly width × height; the aspect ratio is not kept.
// Colour is filtered premultiplied by alpha, so transparent pixels do not
// bleed their colour into the edges. The result is Format_RGBA8888; a null
// image for a null source or an empty size.
QImage lanczos_scaled(const QImage& source, int width, int height);
