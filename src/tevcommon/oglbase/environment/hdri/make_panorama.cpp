// Writes the environments of the viewport as small Radiance (RGBE)
// latitude-longitude panoramas, made at build time: "sky" (the built-in one:
// a blue sky over warm ground with a sun a hundred times brighter than it),
// "studio" (soft boxes over a dark floor) and "overcast" (a grey sky brighter
// at the zenith, no sun).
// Usage: make_panorama <output.hdr> [sky|studio|overcast]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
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

Colour scaled(const Colour& a, double factor)
{
    return {a.r * factor, a.g * factor, a.b * factor};
}

// Cosine of the angle between the direction (theta, phi) and the direction
// `elevation` degrees above the horizon at azimuth `azimuth` (a fraction of a
// turn).
double cosineTo(double theta, double phi, double elevation, double azimuth)
{
    const double otherTheta = (90.0 - elevation) * Pi / 180.0;
    const double otherPhi = azimuth * 2.0 * Pi;
    return std::sin(theta) * std::sin(otherTheta) * std::cos(phi - otherPhi) +
           std::cos(theta) * std::cos(otherTheta);
}

// The sun, 35 degrees above the horizon: a disc of 3 degrees radius with a
// core of 0.9 degrees (the one texel nearest its centre) of four times the
// disc's radiance. The rest of the disc gives up what the core gains, so the
// sun lights the scene as a uniform disc of radiance (40, 36, 30) would.
constexpr double SunElevation = 35.0;
constexpr double SunAzimuth = 0.15;
constexpr double SunRadius = 3.0;
constexpr double SunCoreRadius = 0.9;
constexpr Colour SunRadiance = {40.0, 36.0, 30.0};
constexpr double SunCoreGain = 4.0;

enum class SunPart { None, Disc, Core };

SunPart sunPart(double theta, double phi)
{
    const double cosine = cosineTo(theta, phi, SunElevation, SunAzimuth);
    if (cosine > std::cos(SunCoreRadius * Pi / 180.0))
        return SunPart::Core;
    return cosine > std::cos(SunRadius * Pi / 180.0) ? SunPart::Disc : SunPart::None;
}

double pixelTheta(int y)
{
    return (y + 0.5) * Pi / Height;
}

double pixelPhi(int x)
{
    return (x + 0.5) * 2.0 * Pi / Width;
}

// The scale of the disc around the core, from the solid angles of the
// texels of each part.
double sunDiscScale()
{
    double core = 0.0, disc = 0.0;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            const double weight = std::sin(pixelTheta(y));
            const SunPart part = sunPart(pixelTheta(y), pixelPhi(x));
            if (part == SunPart::Core)
                core += weight;
            else if (part == SunPart::Disc)
                disc += weight;
        }
    return disc > 0.0 ? std::max(0.0, (core + disc - SunCoreGain * core) / disc) : 1.0;
}

Colour sky(double theta, double phi)
{
    static const double discScale = sunDiscScale();
    const double up = std::cos(theta);
    Colour colour;
    if (up > 0.0)
        colour = mix({0.9, 0.95, 1.0}, {0.25, 0.45, 0.9}, std::sqrt(up));
    else
        colour = mix({0.35, 0.3, 0.25}, {0.12, 0.1, 0.08}, std::sqrt(-up));
    switch (sunPart(theta, phi)) {
    case SunPart::Core: return scaled(SunRadiance, SunCoreGain);
    case SunPart::Disc: return scaled(SunRadiance, discScale);
    case SunPart::None: break;
    }
    return colour;
}

Colour studio(double theta, double phi)
{
    const double up = std::cos(theta);
    // A dark grey room, its floor a little lighter than its walls.
    Colour colour = up > 0.0 ? Colour{0.04, 0.04, 0.045} : Colour{0.08, 0.075, 0.07};
    // A key light, a fill light opposite and a strip over the top.
    struct Box {
        double elevation, azimuth, halfAngle;
        Colour radiance;
    };
    const Box boxes[] = {{30.0, 0.125, 12.0, {24.0, 23.0, 21.0}},
                         {20.0, 0.625, 16.0, {6.0, 6.2, 6.6}},
                         {75.0, 0.375, 8.0, {12.0, 12.0, 12.0}}};
    for (const Box& box : boxes)
        if (cosineTo(theta, phi, box.elevation, box.azimuth) > std::cos(box.halfAngle * Pi / 180.0))
            colour = box.radiance;
    return colour;
}

Colour overcast(double theta, double)
{
    const double up = std::cos(theta);
    // The usual overcast sky: three times brighter at the zenith than at the
    // horizon, over dull ground.
    if (up > 0.0) {
        const double level = 0.9 * (1.0 + 2.0 * up) / 3.0;
        return {level, level * 1.01, level * 1.04};
    }
    return mix({0.25, 0.24, 0.22}, {0.12, 0.115, 0.11}, std::sqrt(-up));
}

using Radiance = Colour (*)(double theta, double phi);

Colour radiance(Radiance kind, int x, int y)
{
    return kind(pixelTheta(y), pixelPhi(x));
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
    const char* const usage = "usage: make_panorama <output.hdr> [sky|studio|overcast]\n";
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "%s", usage);
        return 1;
    }
    Radiance kind = sky;
    if (argc == 3) {
        if (std::strcmp(argv[2], "studio") == 0)
            kind = studio;
        else if (std::strcmp(argv[2], "overcast") == 0)
            kind = overcast;
        else if (std::strcmp(argv[2], "sky") != 0) {
            std::fprintf(stderr, "%s", usage);
            return 1;
        }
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
            toRGBE(radiance(kind, x, y), &row[size_t(x) * 4]);
        written = std::fwrite(row.data(), 1, row.size(), file) == row.size();
    }
    written = (std::fclose(file) == 0) && written;
    if (!written) {
        std::fprintf(stderr, "make_panorama: cannot write %s\n", argv[1]);
        return 2;
    }
    return 0;
}
