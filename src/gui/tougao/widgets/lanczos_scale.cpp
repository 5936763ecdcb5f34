#include "gui/tougao/widgets/lanczos_scale.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

constexpr double kLobes = 3.0;
// Weights are fixed-point with this many fraction bits: 8-bit samples times
// weights summed over a few dozen taps stay well inside 32 bits.
constexpr int kWeightBits = 22;
// Added before the shift, so a sum rounds to the nearest value.
constexpr int32_t kRounding = 1 << (kWeightBits - 1);

double sinc(double x)
{
    if (x == 0.0) return 1.0;
    x *= std::numbers::pi;
    return std::sin(x) / x;
}

double lanczos(double x) { return (-kLobes <= x && x < kLobes) ? sinc(x) * sinc(x / kLobes) : 0.0; }

// The taps of one output sample: the first input index and one weight per
// input sample from there on.
struct Taps {
    int first = 0;
    std::vector<int32_t> weights;
};

// Taps for scaling `in_size` samples to `out_size`. When shrinking, the
// filter is widened by the scale, so every input sample contributes.
std::vector<Taps> taps_for(int in_size, int out_size)
{
    const double scale = static_cast<double>(in_size) / out_size;
    const double filter_scale = std::max(scale, 1.0);
    const double support = kLobes * filter_scale;
    std::vector<Taps> all(static_cast<size_t>(out_size));
    for (int out = 0; out < out_size; ++out) {
        const double centre = (out + 0.5) * scale;
        const int first = std::max(static_cast<int>(std::floor(centre - support + 0.5)), 0);
        const int end = std::min(static_cast<int>(std::floor(centre + support + 0.5)), in_size);
        std::vector<double> w;
        double sum = 0.0;
        for (int in = first; in < end; ++in) {
            w.push_back(lanczos((in - centre + 0.5) / filter_scale));
            sum += w.back();
        }
        Taps& taps = all[static_cast<size_t>(out)];
        taps.first = first;
        for (double v : w) {
            if (sum != 0.0) v /= sum;
            const double fixed = v * (1 << kWeightBits);
            taps.weights.push_back(static_cast<int32_t>(v < 0 ? fixed - 0.5 : fixed + 0.5));
        }
    }
    return all;
}

uint8_t clip8(int32_t fixed)
{
    // An arithmetic shift floors, as the rounding offset added before expects.
    const int32_t v = fixed >> kWeightBits;
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// Four 8-bit channels per pixel, rows of `width` pixels without padding.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> data;
    uint8_t* at(int x, int y) { return &data[(static_cast<size_t>(y) * width + x) * 4]; }
    const uint8_t* at(int x, int y) const { return &data[(static_cast<size_t>(y) * width + x) * 4]; }
};

uint8_t times_alpha(uint8_t v, uint8_t alpha)
{
    const unsigned t = static_cast<unsigned>(v) * alpha + 128;
    return static_cast<uint8_t>(((t >> 8) + t) >> 8);
}

Pixels premultiplied(const QImage& image)
{
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    Pixels p{rgba.width(), rgba.height(), std::vector<uint8_t>(static_cast<size_t>(rgba.width()) * rgba.height() * 4)};
    for (int y = 0; y < p.height; ++y) {
        const uint8_t* line = rgba.constScanLine(y);
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* in = line + static_cast<std::ptrdiff_t>(x) * 4;
            uint8_t* out = p.at(x, y);
            for (int c = 0; c < 3; ++c) out[c] = times_alpha(in[c], in[3]);
            out[3] = in[3];
        }
    }
    return p;
}

QImage unpremultiplied(const Pixels& p)
{
    QImage image(p.width, p.height, QImage::Format_RGBA8888);
    for (int y = 0; y < p.height; ++y) {
        uint8_t* line = image.scanLine(y);
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* in = p.at(x, y);
            uint8_t* out = line + static_cast<std::ptrdiff_t>(x) * 4;
            const unsigned alpha = in[3];
            for (int c = 0; c < 3; ++c) {
                out[c] =
                    (alpha == 0 || alpha == 255) ? in[c] : static_cast<uint8_t>(std::min(255u, 255u * in[c] / alpha));
            }
            out[3] = in[3];
        }
    }
    return image;
}

// One pass along x: each output pixel sums its taps along its row.
Pixels resample_rows(const Pixels& in, int out_width)
{
    const std::vector<Taps> all = taps_for(in.width, out_width);
    Pixels out{out_width, in.height, std::vector<uint8_t>(static_cast<size_t>(out_width) * in.height * 4)};
    for (int y = 0; y < in.height; ++y) {
        const uint8_t* row = in.at(0, y);
        uint8_t* px = out.at(0, y);
        for (const Taps& taps : all) {
            // One sum per channel, as plain variables so they stay in registers.
            int32_t r = kRounding, g = kRounding, b = kRounding, a = kRounding;
            const uint8_t* sample = row + static_cast<std::ptrdiff_t>(taps.first) * 4;
            for (const int32_t weight : taps.weights) {
                r += sample[0] * weight;
                g += sample[1] * weight;
                b += sample[2] * weight;
                a += sample[3] * weight;
                sample += 4;
            }
            px[0] = clip8(r);
            px[1] = clip8(g);
            px[2] = clip8(b);
            px[3] = clip8(a);
            px += 4;
        }
    }
    return out;
}

// One pass along y: each output row sums whole input rows, weighted, so the
// inner loop runs along contiguous memory. Integer sums do not depend on
// their order, so this gives the same pixels as a tap-by-tap walk.
Pixels resample_columns(const Pixels& in, int out_height)
{
    const std::vector<Taps> all = taps_for(in.height, out_height);
    const size_t row_values = static_cast<size_t>(in.width) * 4;
    Pixels out{in.width, out_height, std::vector<uint8_t>(row_values * out_height)};
    std::vector<int32_t> sums(row_values);
    for (int y = 0; y < out_height; ++y) {
        const Taps& taps = all[static_cast<size_t>(y)];
        std::fill(sums.begin(), sums.end(), kRounding);
        for (size_t i = 0; i < taps.weights.size(); ++i) {
            const uint8_t* row = in.at(0, taps.first + static_cast<int>(i));
            const int32_t weight = taps.weights[i];
            for (size_t v = 0; v < row_values; ++v) sums[v] += row[v] * weight;
        }
        uint8_t* px = out.at(0, y);
        for (size_t v = 0; v < row_values; ++v) px[v] = clip8(sums[v]);
    }
    return out;
}

}  // namespace

QImage lanczos_scaled(const QImage& source, int width, int height)
{
    if (source.isNull() || width <= 0 || height <= 0) return {};
    Pixels pixels = premultiplied(source);
    if (width != pixels.width) pixels = resample_rows(pixels, width);
    if (height != pixels.height) pixels = resample_columns(pixels, height);
    return unpremultiplied(pixels);
}
