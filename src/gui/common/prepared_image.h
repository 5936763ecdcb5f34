// Images of the program's resources as the window shows them, prepared when
// the program is built (cmake/PreparedImages.cmake runs src/gui/prepare_image
// .cpp): decoded, scaled with the title bar's Lanczos filter where they are
// shown at another size, and kept among the resources as raw RGBA bytes.
// Decoding the window icon's six PNGs and scaling the logo took a good part
// of the start; the prepared pixels are the very ones that work gave.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// The prepared image of `resource` (a path among the resources, such as
// ":/images/logo.png") at `size`, in Format_RGBA8888; a null image when the
// build prepared none. It refers to the program's own resource data, which
// lasts as long as the program.
QImage prepared_image(const QString& resource, QSize size);

// Where that image lies among the resources: ":/images/logo.png" at
// 118 × 56 is ":/prepared/images/logo.png.118x56.rgba".
QString prepared_image_path(const QString& resource, QSize size);
