#include "gui/common/prepared_image.h"

#include <QByteArray>
#include <QResource>

QString prepared_image_path(const QString& resource, QSize size)
{
    if (!resource.startsWith(QStringLiteral(":/"))) return {};
    return QStringLiteral(":/prepared/%1.%2x%3.rgba").arg(resource.mid(2)).arg(size.width()).arg(size.height());
}

QImage prepared_image(const QString& resource, QSize size)
{
    const QString path = prepared_image_path(resource, size);
    if (path.isEmpty() || size.isEmpty()) return {};
    const QResource prepared(path);
    if (!prepared.isValid()) return {};
    // The build stores them uncompressed: the bytes are the program's own
    // data, not a copy.
    const QByteArray bytes = prepared.uncompressedData();
    const qsizetype row = qsizetype{size.width()} * 4;
    if (bytes.size() != row * size.height()) return {};
    const QImage image(reinterpret_cast<const uchar*>(bytes.constData()), size.width(), size.height(), row,
                       QImage::Format_RGBA8888);
    // Compressed after all, they were unpacked into `bytes`, which ends here.
    return prepared.compressionAlgorithm() == QResource::NoCompression ? image : image.copy();
}
