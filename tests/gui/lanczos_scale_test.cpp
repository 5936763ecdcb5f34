// The logo's Lanczos scaling, against what Pillow (Debian's python3-pil,
// Image.LANCZOS) makes of the same PNG at test time: every channel of every
// pixel within 2.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>

#include "gui/common/prepared_image.h"
#include "gui/tougao/widgets/lanczos_scale.h"
#include "gui/tougao/widgets/title_bar.h"

namespace {

// Scales images with lanczos_scaled and holds the result against a reference that a Python child
// process makes with Pillow from the same PNG. The fixture's helpers pass images on as files in a
// temporary directory: a pattern is saved, Pillow writes its scaling beside it, and both results
// are compared byte by byte. The later tests put the shipped logo through the title bar and
// compare load_scaled_logo with a fresh scaling. The last one covers input with nothing to scale.
class LanczosScaleTest : public ::testing::Test {
protected:
    // Pillow's Lanczos scaling of the PNG at `source` to width × height.
    QImage pillow_scaled(const QString& source, int width, int height)
    {
        const QString out = dir_.filePath(QStringLiteral("pillow-%1.png").arg(++made_));
        // With -c, argv[0] is "-c", so the source is argv[1], the output argv[2], and the width
        // and height argv[3] and argv[4]. -I keeps Python's environment variables and the user's
        // own site-packages out of the reference.
        const std::string command =
            std::string(SCRIVORA_PYTHON3) +
            " -I -c 'import sys; from PIL import Image; "
            "Image.open(sys.argv[1]).resize((int(sys.argv[3]), int(sys.argv[4])), Image.LANCZOS).save(sys.argv[2])' '" +
            source.toStdString() + "' '" + out.toStdString() + "' " + std::to_string(width) + " " +
            std::to_string(height);
        EXPECT_EQ(std::system(command.c_str()), 0) << "Pillow failed; is python3-pil installed?";
        // If Pillow wrote nothing, this is a null image of size 0x0, which the callers' size
        // checks report.
        return QImage(out).convertToFormat(QImage::Format_RGBA8888);
    }
    QString save(const QImage& image, const QString& name)
    {
        const QString path = dir_.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }
    // The largest difference of one channel between the two images.
    static int max_channel_difference(const QImage& a, const QImage& b)
    {
        // One format for both sides gives the same byte order and unpremultiplied alpha, so bytes
        // at the same index are the same channel.
        const QImage x = a.convertToFormat(QImage::Format_RGBA8888);
        const QImage y = b.convertToFormat(QImage::Format_RGBA8888);
        // Does not stop the function: with a null image the loops run zero times and the answer is
        // 0, so only this check shows the mismatch.
        EXPECT_EQ(x.size(), y.size());
        int worst = 0;
        for (int row = 0; row < std::min(x.height(), y.height()); ++row) {
            const uchar* p = x.constScanLine(row);
            const uchar* q = y.constScanLine(row);
            // Four bytes a pixel, leaving out any padding at the row's end. The uchar values are
            // promoted to int before subtracting, so 10 - 12 gives 2, not a wrapped 254.
            for (int i = 0; i < std::min(x.width(), y.width()) * 4; ++i) worst = std::max(worst, std::abs(p[i] - q[i]));
        }
        return worst;
    }

    QTemporaryDir dir_;
    int made_ = 0;
};

// Hard edges, thin lines, text and a transparent ramp: what a bilinear
// filter and a careless alpha treatment each get visibly wrong.
QImage test_pattern(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    for (int x = 0; x < width; ++x) {
        // Alpha runs from 0 in the first column to 255 in the last; at width 300, column 150 gets
        // 38250 / 299 = 127. The width must be at least 2, or this divides by zero.
        p.setPen(QColor(255, 102, 0, 255 * x / (width - 1)));
        p.drawLine(x, 0, x, height / 3);
    }
    p.fillRect(QRect(width / 8, height / 3, width / 3, height / 3), QColor(0x2D, 0xA9, 0xFA));
    for (int x = width / 2; x < width; x += 3) {
        // Steps of 3 flip the parity of x, so the lines alternate: from width 300, 150 is white,
        // 153 black.
        p.setPen(x % 2 ? Qt::black : Qt::white);
        p.drawLine(x, height / 3, x, 2 * height / 3);
    }
    p.setPen(QColor(0x33, 0x33, 0x33));
    p.drawText(QRect(0, 2 * height / 3, width, height / 3), Qt::AlignCenter, QStringLiteral("Scrivora 投稿"));
    return image;
}

}  // namespace

TEST_F(LanczosScaleTest, MatchesPillowShrinkingAndEnlargingWithTransparency)
{
    struct Case {
        const char* name;
        QSize from;
        QSize to;
    };
    const Case cases[] = {
        {"the logo's box from a larger image", {300, 200}, {118, 56}},
        {"shrunk in one direction, enlarged in the other", {100, 20}, {37, 56}},
        {"enlarged", {40, 30}, {118, 56}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage source = test_pattern(c.from.width(), c.from.height());
        const QString path = save(source, QStringLiteral("%1x%2.png").arg(c.from.width()).arg(c.from.height()));
        const QImage reference = pillow_scaled(path, c.to.width(), c.to.height());
        ASSERT_EQ(reference.size(), c.to);

        // Read back from the file, so both filters start from identical pixels.
        const QImage ours = lanczos_scaled(QImage(path), c.to.width(), c.to.height());

        ASSERT_EQ(ours.size(), c.to);
        EXPECT_LE(max_channel_difference(ours, reference), 2);
        // Qt's own smooth scaling is bilinear: this comparison tells the two apart.
        if (c.from.width() > c.to.width()) {
            const QImage bilinear = QImage(path).scaled(c.to, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            EXPECT_GT(max_channel_difference(bilinear, reference), 2);
        }
    }
}

TEST_F(LanczosScaleTest, TheTitleBarShowsTheLogoAsPillowScalesIt)
{
    // The very bytes the program ships, handed to Pillow as a file.
    const QString logo = dir_.filePath(QStringLiteral("logo.png"));
    // Python cannot open a Qt resource path, hence the copy.
    ASSERT_TRUE(QFile::copy(QStringLiteral(":/images/logo.png"), logo));
    const QImage reference = pillow_scaled(logo, 118, 56);

    TitleBar bar(QStringLiteral(":/images/logo.png"));

    ASSERT_NE(bar.logo_label(), nullptr);
    const QImage shown = bar.logo_label()->pixmap().toImage();
    ASSERT_EQ(shown.size(), QSize(118, 56));
    EXPECT_LE(max_channel_difference(shown, reference), 2);
}

TEST(LanczosScale, TheLogoScaledWhenTheProgramWasBuiltIsTheOneTheFilterMakes)
{
    const QString logo = QStringLiteral(":/images/logo.png");
    ASSERT_FALSE(prepared_image(logo, QSize(118, 56)).isNull()) << "the build prepared no logo";
    // Goes through QPixmap like the loaded logo, as QImage equality also compares formats.
    const QImage at_start = QPixmap::fromImage(lanczos_scaled(QImage(logo), 118, 56)).toImage();

    EXPECT_EQ(load_scaled_logo(logo).toImage(), at_start);
}

TEST(LanczosScale, NothingToScaleGivesANullImage)
{
    EXPECT_TRUE(lanczos_scaled(QImage(), 118, 56).isNull());
    EXPECT_TRUE(lanczos_scaled(QImage(10, 10, QImage::Format_ARGB32), 0, 56).isNull());
}
