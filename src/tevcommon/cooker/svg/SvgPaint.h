// The fills and strokes that a style points to: a solid colour, or for fills
// a gradient. They only select how the sink fills what follows.
#pragma once

#include "cooker/svg/SvgTypes.h"

namespace Tev::Cooker::Detail::Svg {

class SvgCommandList;
class SvgDocument;
class SvgGradient;

class SvgFill {
public:
    virtual ~SvgFill() = default;

    virtual bool resolve(SvgDocument& document);
    virtual bool output(SvgCommandList& sink, SvgDocument& document);
    // Selects this fill on the sink; false when the shape should fall back to black.
    virtual bool apply(SvgCommandList& sink, SvgDocument& document) = 0;
};

class SvgFillSolid : public SvgFill {
public:
    explicit SvgFillSolid(const SvgColor& color) : m_color(color) {}

    bool resolve(SvgDocument& document) override;
    bool apply(SvgCommandList& sink, SvgDocument& document) override;

    const SvgColor& color() const { return m_color; }

private:
    SvgColor m_color;
};

class SvgFillGradient : public SvgFill {
public:
    explicit SvgFillGradient(SvgGradient* gradient) : m_gradient(gradient) {}

    bool apply(SvgCommandList& sink, SvgDocument& document) override;

    const SvgGradient* gradient() const { return m_gradient; }

private:
    SvgGradient* m_gradient; // not owned
};

class SvgStroke {
public:
    virtual ~SvgStroke() = default;

    virtual bool resolve(SvgDocument& document);
    virtual bool output(SvgCommandList& sink, SvgDocument& document);
    virtual bool apply(SvgCommandList& sink, SvgDocument& document) = 0;
    virtual bool isSolid() const;
    virtual SvgColor color() const;
};

class SvgStrokeSolid : public SvgStroke {
public:
    explicit SvgStrokeSolid(const SvgColor& color) : m_color(color) {}

    bool resolve(SvgDocument& document) override;
    bool apply(SvgCommandList& sink, SvgDocument& document) override;
    bool isSolid() const override;
    SvgColor color() const override;

private:
    SvgColor m_color;
};

} // namespace Tev::Cooker::Detail::Svg
