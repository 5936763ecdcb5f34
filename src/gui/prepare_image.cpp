// The build step of gui/common/prepared_image.h: one image of the program's
// resources decoded as the program decodes it (QImage), scaled with the
// title bar's Lanczos filter when it is shown at another size, and written
// as raw RGBA bytes, row after row, for the program to take as it is.
//
//     scrivora_prepare_image <image> <width> <height> <output>
#include <QImage>
#include <QSaveFile>
#include <QString>
#include <cstdio>
#include <cstdlib>

#include "gui/tougao/widgets/lanczos_scale.h"

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: scrivora_prepare_image <image> <width> <height> <output>\n");
        return 2;
    }
    const QString input = QString::fromLocal8Bit(argv[1]);
    const int width = std::atoi(argv[2]);
    const int height = std::atoi(argv[3]);
    const QImage source(input);
    if (source.isNull() || width <= 0 || height <= 0) {
        std::fprintf(stderr, "scrivora_prepare_image: cannot read %s, or no size %s x %s\n", argv[1], argv[2], argv[3]);
        return 1;
    }
    const QImage prepared = source.size() == QSize(width, height) ? source.convertToFormat(QImage::Format_RGBA8888)
                                                                  : lanczos_scaled(source, width, height);
    QSaveFile output(QString::fromLocal8Bit(argv[4]));
    if (!output.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "scrivora_prepare_image: cannot write %s\n", argv[4]);
        return 1;
    }
    const qint64 row = qint64{width} * 4;
    for (int y = 0; y < height; ++y) {
        if (output.write(reinterpret_cast<const char*>(prepared.constScanLine(y)), row) != row) {
            std::fprintf(stderr, "scrivora_prepare_image: cannot write %s\n", argv[4]);
            return 1;
        }
    }
    return output.commit() ? 0 : 1;
}
