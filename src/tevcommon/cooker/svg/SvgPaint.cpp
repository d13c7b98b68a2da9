/*
 * Passes a style's paint on to the sink and, for solid colours, applies the job's inversion
 * beforehand in resolve. apply sends whatever colour is stored, so resolve has to come first. The
 * base classes' resolve and output do nothing and report success.
 */
#include "cooker/svg/SvgPaint.h"

#include "cooker/svg/SvgCommandList.h"
#include "cooker/svg/SvgDocument.h"
#include "cooker/svg/SvgGradient.h"

namespace Tev::Cooker::Detail::Svg {

namespace {

void invertIfAsked(SvgColor& color, const SvgDocument& document)
{
    // Done in place, so resolve a paint once: 200 becomes 55, and a second pass would make it 200
    // again.
    if (document.job().invert) {
        color = {static_cast<std::uint8_t>(255 - color.red), static_cast<std::uint8_t>(255 - color.green),
                 static_cast<std::uint8_t>(255 - color.blue)};
    }
}

} // namespace

bool SvgFill::resolve(SvgDocument&) { return true; }
bool SvgFill::output(SvgCommandList&, SvgDocument&) { return true; }

bool SvgFillSolid::resolve(SvgDocument& document)
{
    invertIfAsked(m_color, document);
    return true;
}

bool SvgFillSolid::apply(SvgCommandList& sink, SvgDocument&)
{
    sink.setColor(m_color);
    return true;
}

bool SvgFillGradient::apply(SvgCommandList& sink, SvgDocument& document)
{
    // The stops go first, because the sink looks up their list when the fill is selected.
    if (!m_gradient || !m_gradient->defineStops(sink, document)) {
        return false;
    }
    return m_gradient->applyFill(sink, document);
}

bool SvgStroke::resolve(SvgDocument&) { return true; }
bool SvgStroke::output(SvgCommandList&, SvgDocument&) { return true; }
bool SvgStroke::isSolid() const { return false; }
SvgColor SvgStroke::color() const { return {}; }

bool SvgStrokeSolid::resolve(SvgDocument& document)
{
    invertIfAsked(m_color, document);
    return true;
}

bool SvgStrokeSolid::apply(SvgCommandList& sink, SvgDocument&)
{
    sink.setColor(m_color);
    sink.afterStrokeColor();
    return true;
}

bool SvgStrokeSolid::isSolid() const { return true; }
SvgColor SvgStrokeSolid::color() const { return m_color; }

} // namespace Tev::Cooker::Detail::Svg
