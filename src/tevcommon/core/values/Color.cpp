#include "core/values/Color.h"

#include <cmath>
#include <utility>

namespace Tev::Core {

namespace {

float clampUnit(float x)
{
    if (x > 1.0f)
        return 1.0f;
    if (!(x > 0.0f)) // NaN too
        return 0.0f;
    return x;
}

float wrapUnit(float h)
{
    if (h < 0.0f || h > 1.0f)
        h -= std::floor(h);
    return h;
}

uint32_t toByte(float x)
{
    return static_cast<uint32_t>(clampUnit(x) * 255.0f);
}

} // namespace

Color::Color(Model model, float c0, float c1, float c2, float alpha)
    : m_model(model)
    , m_c{c0, c1, c2}
    , m_alpha(alpha)
{
}

Color Color::rgb(float r, float g, float b, float alpha) { return Color(RGB, r, g, b, alpha); }
Color Color::hsv(float h, float s, float v, float alpha) { return Color(HSV, h, s, v, alpha); }
Color Color::grey(float level, float alpha) { return Color(RGB, level, level, level, alpha); }

Color Color::toHsv() const
{
    if (m_model == HSV)
        return *this;
    const float r0 = m_c[0], g0 = m_c[1], b0 = m_c[2];
    float pivot = r0;
    if (std::fabs(g0) > std::fabs(pivot))
        pivot = g0;
    if (std::fabs(b0) > std::fabs(pivot))
        pivot = b0;
    float m = std::fmax(std::fabs(pivot), 1.0f);
    if (pivot < 0.0f)
        m = -m;
    const float r = r0 / m, g = g0 / m, b = b0 / m;
    const float max = std::fmax(r, std::fmax(g, b));
    const float min = std::fmin(r, std::fmin(g, b));
    const float delta = max - min;

    float h = 0.0f, s = 0.0f;
    if (delta != 0.0f) {
        s = delta / max;
        const float dR = ((max - r) / 6.0f + delta / 2.0f) / delta;
        const float dG = ((max - g) / 6.0f + delta / 2.0f) / delta;
        const float dB = ((max - b) / 6.0f + delta / 2.0f) / delta;
        if (r == max)
            h = dB - dG;
        else if (g == max)
            h = (1.0f / 3.0f) + dR - dB;
        else
            h = (2.0f / 3.0f) + dG - dR;
        h = wrapUnit(h);
    }
    return Color(HSV, h, s, pivot, m_alpha);
}

Color Color::toRgb() const
{
    if (m_model == RGB)
        return *this;
    const float v = m_c[2];
    const float s = m_c[1];
    if (s == 0.0f)
        return Color(RGB, v, v, v, m_alpha);
    const float h = wrapUnit(m_c[0]) * 6.0f;
    const float i = std::floor(h);
    const float f = h - i;
    const float p = v * (1.0f - s);
    const float q = v * (1.0f - f * s);
    const float t = v * (1.0f - (1.0f - f) * s);
    switch (static_cast<int>(i) % 6) {
    case 0: return Color(RGB, v, t, p, m_alpha);
    case 1: return Color(RGB, q, v, p, m_alpha);
    case 2: return Color(RGB, p, v, t, m_alpha);
    case 3: return Color(RGB, p, q, v, m_alpha);
    case 4: return Color(RGB, t, p, v, m_alpha);
    default: return Color(RGB, v, p, q, m_alpha);
    }
}

Color Color::toGrey() const
{
    const Color c = toRgb();
    const float level = (16.0f * c.m_c[1] + 11.0f * c.m_c[0] + 5.0f * c.m_c[2]) * 0.03125f;
    return Color(RGB, level, level, level, 1.0f);
}

Color Color::inverted() const
{
    const Color c = toRgb();
    const Color result(RGB, 1.0f - c.m_c[0], 1.0f - c.m_c[1], 1.0f - c.m_c[2], m_alpha);
    return m_model == HSV ? result.toHsv() : result;
}

uint32_t Color::toArgb32(bool withAlpha) const
{
    const Color c = toRgb();
    const uint32_t a = withAlpha ? toByte(m_alpha) : 255u;
    return (a << 24) | (toByte(c.m_c[0]) << 16) | (toByte(c.m_c[1]) << 8) | toByte(c.m_c[2]);
}

Color Color::clamped() const
{
    Color c = *this;
    c.m_c[0] = m_model == RGB ? clampUnit(m_c[0]) : std::fmod(m_c[0], 2.0f * static_cast<float>(M_PI));
    c.m_c[1] = clampUnit(m_c[1]);
    c.m_c[2] = clampUnit(m_c[2]);
    c.m_alpha = clampUnit(m_alpha);
    return c;
}

bool Color::operator==(const Color& other) const
{
    return m_model == other.m_model && m_c[0] == other.m_c[0] && m_c[1] == other.m_c[1] && m_c[2] == other.m_c[2]
        && m_alpha == other.m_alpha;
}

Color Color::operator+(const Color& other) const
{
    Color result = *this;
    result += other;
    return result;
}

Color Color::operator-(const Color& other) const
{
    Color result = *this;
    result -= other;
    return result;
}

Color& Color::operator+=(const Color& other)
{
    const Color o = other.toModel(m_model);
    for (int i = 0; i < 3; ++i)
        m_c[i] += o.m_c[i];
    m_alpha += o.m_alpha;
    return *this;
}

Color& Color::operator-=(const Color& other)
{
    const Color o = other.toModel(m_model);
    for (int i = 0; i < 3; ++i)
        m_c[i] -= o.m_c[i];
    m_alpha -= o.m_alpha;
    return *this;
}

void Color::swap(Color& other)
{
    std::swap(m_model, other.m_model);
    std::swap(m_c, other.m_c);
    std::swap(m_alpha, other.m_alpha);
}

} // namespace Tev::Core
