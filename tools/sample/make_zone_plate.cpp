// make-zone-plate: writes a zone plate test pattern, concentric rings whose
// spatial frequency grows linearly with the distance from the centre, from 0
// at the centre to half a cycle per pixel (the highest a grid can hold) at
// the edge of the inscribed disc. Outside the disc the rings fade to mid
// grey, so the pattern itself holds no frequency its grid cannot represent.
// Resampled without a low-pass filter, the rings beyond the new grid's limit
// fold back into false rings (moire) at a glance.
//
// usage: make-zone-plate OUT.png [SIZE]   (SIZE pixels square, default 1024)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "image_io.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Amplitude of the rings at radius r of a disc of radius edge: 1 inside,
// a raised-cosine fade over the last tenth of the radius, 0 beyond.
double envelope(double r, double edge) {
    const double fadeStart = 0.9 * edge;
    if (r <= fadeStart) return 1.0;
    if (r >= edge) return 0.0;
    return 0.5 + 0.5 * std::cos(kPi * (r - fadeStart) / (edge - fadeStart));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: make-zone-plate OUT.png [SIZE]\n");
        return 2;
    }
    const long size = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 1024;
    if (size < 8 || size > 16384) {
        std::fprintf(stderr, "make-zone-plate: SIZE must lie in 8..16384\n");
        return 2;
    }
    imageio::Image image;
    image.width = image.height = static_cast<uint32_t>(size);
    image.channels = 1;
    image.bitDepth = 8;
    image.data8.resize(static_cast<size_t>(size) * size);

    // Phase pi * r^2 / size: its derivative over 2 pi, the local frequency,
    // is r / size cycles per pixel, reaching 0.5 at r = size / 2.
    const double centre = 0.5 * static_cast<double>(size);
    for (long y = 0; y < size; ++y) {
        for (long x = 0; x < size; ++x) {
            const double dx = static_cast<double>(x) + 0.5 - centre;
            const double dy = static_cast<double>(y) + 0.5 - centre;
            const double r2 = dx * dx + dy * dy;
            const double value =
                0.5 + 0.5 * envelope(std::sqrt(r2), centre) * std::cos(kPi * r2 / static_cast<double>(size));
            image.data8[static_cast<size_t>(y * size + x)] =
                static_cast<uint8_t>(std::lround(255.0 * value));
        }
    }
    try {
        imageio::writeImage(argv[1], image);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-zone-plate: %s\n", e.what());
        return 1;
    }
    return 0;
}
