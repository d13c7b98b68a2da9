// A colour value as pixel queries return it: a colour-space tag, then red,
// green, blue and alpha as floats.
#pragma once

#include <cstdint>

namespace Tev::Core {

struct TaggedColor {
    uint32_t colorSpace = 0;
    float r = 0.f;
    float g = 0.f;
    float b = 0.f;
    float a = 1.f;

    TaggedColor() = default;
    TaggedColor(float red, float green, float blue, float alpha) : r(red), g(green), b(blue), a(alpha) {}
};

} // namespace Tev::Core
