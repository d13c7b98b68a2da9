// One colour with alpha, as RGB or HSV, with conversions between the models.
#pragma once

#include <cstdint>

namespace Tev::Core {

class Color {
public:
    enum Model : int32_t { RGB = 0, HSV = 1 };

    Color() = default;
    Color(Model model, float c0, float c1, float c2, float alpha);

    static Color rgb(float r, float g, float b, float alpha = 1.0f);
    static Color hsv(float h, float s, float v, float alpha = 1.0f);
    static Color grey(float level, float alpha = 1.0f);

    Model model() const { return m_model; }
    float alpha() const { return m_alpha; }
    void setAlpha(float alpha) { m_alpha = alpha; }

    float component(int index) const { return m_c[index]; }
    float& componentRef(int index) { return m_c[index]; }
    const float* data() const { return m_c; }
    float* data() { return m_c; }

    Color toRgb() const;
    Color toHsv() const;
    float red() const { return toRgb().m_c[0]; }
    float green() const { return toRgb().m_c[1]; }
    float blue() const { return toRgb().m_c[2]; }
    float hue() const { return toHsv().m_c[0]; }
    float saturation() const { return toHsv().m_c[1]; }
    float value() const { return toHsv().m_c[2]; }

    Color toGrey() const;
    Color inverted() const;
    uint32_t toArgb32(bool withAlpha) const;
    Color clamped() const;

    bool operator==(const Color& other) const;
    bool operator!=(const Color& other) const { return !(*this == other); }
    Color operator+(const Color& other) const;
    Color operator-(const Color& other) const;
    Color& operator+=(const Color& other);
    Color& operator-=(const Color& other);

    void swap(Color& other);

private:
    Color toModel(Model model) const { return model == RGB ? toRgb() : toHsv(); }

    Model m_model = RGB;
    float m_c[3] = {0.0f, 0.0f, 0.0f};
    float m_alpha = 1.0f;
};

} // namespace Tev::Core
