// Writes the built-in environment: a small Radiance (RGBE) latitude-longitude
// panorama of a blue sky over warm ground with a sun, made at build time.
// Usage: make_panorama <output.hdr>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int Width = 256;
constexpr int Height = 128;
constexpr double Pi = 3.14159265358979323846;

struct Colour {
    double r, g, b;
};

Colour mix(const Colour& a, const Colour& b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Colour radiance(int x, int y)
{
    const double theta = (y + 0.5) * Pi / Height;
    const double phi = (x + 0.5) * 2.0 * Pi / Width;
    const double up = std::cos(theta);
    Colour colour;
    if (up > 0.0)
        colour = mix({0.9, 0.95, 1.0}, {0.25, 0.45, 0.9}, std::sqrt(up));
    else
        colour = mix({0.35, 0.3, 0.25}, {0.12, 0.1, 0.08}, std::sqrt(-up));
    // The sun, 35 degrees above the horizon.
    const double sunTheta = (90.0 - 35.0) * Pi / 180.0;
    const double sunPhi = 0.3 * Pi;
    const double cosAngle = std::sin(theta) * std::sin(sunTheta) * std::cos(phi - sunPhi) +
                            std::cos(theta) * std::cos(sunTheta);
    if (cosAngle > std::cos(3.0 * Pi / 180.0))
        colour = {40.0, 36.0, 30.0};
    return colour;
}

void toRGBE(const Colour& colour, unsigned char out[4])
{
    const double largest = std::max({colour.r, colour.g, colour.b});
    if (largest < 1e-32) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    int exponent = 0;
    const double mantissa = std::frexp(largest, &exponent) * 256.0 / largest;
    out[0] = static_cast<unsigned char>(colour.r * mantissa);
    out[1] = static_cast<unsigned char>(colour.g * mantissa);
    out[2] = static_cast<unsigned char>(colour.b * mantissa);
    out[3] = static_cast<unsigned char>(exponent + 128);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_panorama <output.hdr>\n");
        return 1;
    }
    std::FILE* file = std::fopen(argv[1], "wb");
    if (!file) {
        std::perror(argv[1]);
        return 2;
    }
    std::fprintf(file, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n", Height, Width);
    std::vector<unsigned char> row(size_t(Width) * 4);
    bool written = true;
    for (int y = 0; y < Height && written; ++y) {
        for (int x = 0; x < Width; ++x)
            toRGBE(radiance(x, y), &row[size_t(x) * 4]);
        written = std::fwrite(row.data(), 1, row.size(), file) == row.size();
    }
    written = (std::fclose(file) == 0) && written;
    if (!written) {
        std::fprintf(stderr, "make_panorama: cannot write %s\n", argv[1]);
        return 2;
    }
    return 0;
}
