// Parses the value of an SVG transform or gradientTransform attribute into one
// matrix, and maps ellipses through such matrices.
#pragma once

#include "cooker/svg/SvgTypes.h"

#include <string>
#include <vector>

namespace Tev::Cooker::Detail::Svg {

// Base of the parsers of attribute values: the text and whether it parsed.
class SvgAuxParser {
public:
    explicit SvgAuxParser(std::string text) : m_text(std::move(text)) {}
    virtual ~SvgAuxParser() = default;

    virtual bool parse() = 0;

    bool ok() const { return m_ok; }

protected:
    std::string m_text;
    bool m_ok = false;
};

// A transform list ("translate(10,20) rotate(45)"); after a successful parse
// matrix() holds M1 x M2 x ... x Mn, so the last function applies first.
class SvgTransformParser : public SvgAuxParser {
public:
    explicit SvgTransformParser(std::string text);

    bool parse() override;

    const SvgMatrix& matrix() const { return m_matrix; }

private:
    class Cursor;
    bool parseList(Cursor& cursor);
    bool parseTransform(Cursor& cursor);
    bool parseArguments(Cursor& cursor, int required, const std::vector<int>& optionalGroups);
    bool parseNumber(Cursor& cursor);
    void apply(const std::string& function);

    SvgMatrix m_matrix = identityMatrix();
    std::vector<double> m_numbers;
};

// An ellipse: radii, centre and the unit vector (ca, sa) of its first axis.
struct SvgEllipse {
    float rx = 0.0f;
    float ry = 0.0f;
    float cx = 0.0f;
    float cy = 0.0f;
    float ca = 1.0f;
    float sa = 0.0f;
};

// Maps an ellipse through a style matrix: the radii and axis of the image of
// the ellipse under the linear part, the centre under the whole matrix.
// False, with `result` untouched, when a radius is not above 0.
bool mapEllipse(const SvgEllipse& ellipse, const SvgMatrix& m, SvgEllipse& result);

} // namespace Tev::Cooker::Detail::Svg
