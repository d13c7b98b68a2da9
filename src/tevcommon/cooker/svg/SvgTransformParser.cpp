/*
 * Reads a transform list by recursive descent and folds each function into one matrix as soon as
 * it has matched. A Cursor carries the position through parseList, parseTransform, parseArguments
 * and parseNumber; the numbers of the current function gather in m_numbers, from which apply
 * builds a matrix to multiply on the right of m_matrix. The matrix helpers shared with other code
 * are defined here too, along with mapEllipse, which finds the image of an ellipse from the
 * eigenvalues of its quadratic form.
 */
#include "cooker/svg/SvgTransformParser.h"

#include <algorithm>
#include <cmath>
#include <charconv>

namespace Tev::Cooker::Detail::Svg {

// Order matters: with column vectors the right-hand matrix m acts first, then p.
SvgMatrix multiply(const SvgMatrix& p, const SvgMatrix& m)
{
    SvgMatrix r{};
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) {
            r[i * 3 + k] = p[i * 3 + 0] * m[0 * 3 + k] + p[i * 3 + 1] * m[1 * 3 + k] + p[i * 3 + 2] * m[2 * 3 + k];
        }
    }
    return r;
}

SvgPoint mapPoint(const SvgPoint& point, const SvgMatrix& m)
{
    // For a matrix whose last row is 0 0 1, as apply() builds them, w is 1 and the division
    // changes nothing.
    const float w = m[6] * point.x + m[7] * point.y + m[8];
    return {(m[0] * point.x + m[1] * point.y + m[2]) / w, (m[3] * point.x + m[4] * point.y + m[5]) / w};
}

// Position in the text; every rule either consumes what it matched or leaves
// the position where it was.
class SvgTransformParser::Cursor {
public:
    explicit Cursor(const std::string& text) : m_text(text) {}

    bool atEnd() const { return m_pos >= m_text.size(); }
    char peek() const { return atEnd() ? '\0' : m_text[m_pos]; }
    std::size_t position() const { return m_pos; }
    void reset(std::size_t position) { m_pos = position; }
    const std::string& text() const { return m_text; }

    void blanks()
    {
        while (!atEnd() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t')) {
            ++m_pos;
        }
    }
    // The character must not be '\0', since peek() returns that at the end and the position would
    // then run past the text.
    bool accept(char c)
    {
        if (peek() != c) {
            return false;
        }
        ++m_pos;
        return true;
    }
    bool acceptWord(const char* word)
    {
        const std::size_t length = std::char_traits<char>::length(word);
        // compare() shortens the range at the end of the text, so a remainder shorter than the
        // word is a plain mismatch. It needs m_pos <= size, which the other methods keep.
        if (m_text.compare(m_pos, length, word) != 0) {
            return false;
        }
        m_pos += length;
        return true;
    }
    // One or more blanks then an optional ',' and blanks, or a ',' then blanks.
    bool separator()
    {
        const std::size_t start = m_pos;
        blanks();
        if (m_pos > start) {
            accept(',');
            blanks();
            return true;
        }
        if (accept(',')) {
            blanks();
            return true;
        }
        return false;
    }

private:
    const std::string& m_text;
    std::size_t m_pos = 0;
};

SvgTransformParser::SvgTransformParser(std::string text) : SvgAuxParser(std::move(text)) {}

// Succeeds only when the whole text is used up; blank text is a success and leaves the matrix as
// it was. On failure m_matrix can already hold the functions that matched: "translate(10) foo"
// returns false with the translation applied, so look at the result before using matrix().
bool SvgTransformParser::parse()
{
    Cursor cursor(m_text);
    cursor.blanks();
    if (!cursor.atEnd()) {
        const std::size_t start = cursor.position();
        if (!parseList(cursor)) {
            cursor.reset(start);
        }
    }
    cursor.blanks();
    m_ok = cursor.atEnd();
    return m_ok;
}

bool SvgTransformParser::parseList(Cursor& cursor)
{
    if (!parseTransform(cursor)) {
        return false;
    }
    for (;;) {
        const std::size_t start = cursor.position();
        // A separator counts only with a function after it. Otherwise the position goes back
        // before it and the list ends there, and parse() decides whether the rest is acceptable.
        // Two functions with nothing between them also end the list.
        if (!cursor.separator() || !parseTransform(cursor)) {
            cursor.reset(start);
            return true;
        }
    }
}

bool SvgTransformParser::parseTransform(Cursor& cursor)
{
    struct Function {
        const char* name;
        int required;
        std::vector<int> optionalGroups;
    };
    // "skewX" before "scale" does not matter: names are matched whole.
    static const Function functions[] = {
        {"matrix", 6, {}}, {"translate", 1, {1}}, {"scale", 1, {1}},
        {"rotate", 1, {2}}, {"skewX", 1, {}},     {"skewY", 1, {}},
    };
    const std::size_t start = cursor.position();
    for (const Function& function : functions) {
        // Each candidate starts from the same position with no numbers, so a partly matched
        // function leaves nothing behind for the next.
        cursor.reset(start);
        m_numbers.clear();
        if (!cursor.acceptWord(function.name)) {
            continue;
        }
        if (!parseArguments(cursor, function.required, function.optionalGroups)) {
            continue;
        }
        apply(function.name);
        m_numbers.clear();
        return true;
    }
    cursor.reset(start);
    m_numbers.clear();
    return false;
}

// An optional group is taken whole or not at all. In "rotate(45, 10)" the group of two finds only
// one number, so position and numbers go back to just after 45; the closing bracket is then
// missing at the ',' and the function is refused.
bool SvgTransformParser::parseArguments(Cursor& cursor, int required, const std::vector<int>& optionalGroups)
{
    cursor.blanks();
    if (!cursor.accept('(')) {
        return false;
    }
    cursor.blanks();
    for (int i = 0; i < required; ++i) {
        if (i > 0 && !cursor.separator()) {
            return false;
        }
        if (!parseNumber(cursor)) {
            return false;
        }
    }
    for (int group : optionalGroups) {
        const std::size_t start = cursor.position();
        const std::size_t count = m_numbers.size();
        bool matched = true;
        for (int i = 0; i < group && matched; ++i) {
            matched = cursor.separator() && parseNumber(cursor);
        }
        if (!matched) {
            cursor.reset(start);
            m_numbers.resize(count);
        }
    }
    cursor.blanks();
    return cursor.accept(')');
}

// Finds the extent of the number by hand first, so that from_chars sees exactly that range. "5."
// and ".5" are numbers, "." alone is not.
bool SvgTransformParser::parseNumber(Cursor& cursor)
{
    const std::string& text = cursor.text();
    std::size_t pos = cursor.position();
    const std::size_t start = pos;
    auto isDigit = [&](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        ++pos;
    }
    std::size_t digits = 0;
    while (isDigit(pos)) {
        ++pos;
        ++digits;
    }
    if (pos < text.size() && text[pos] == '.') {
        std::size_t fraction = 0;
        std::size_t after = pos + 1;
        while (isDigit(after)) {
            ++after;
            ++fraction;
        }
        if (digits > 0 || fraction > 0) {
            pos = after;
            digits += fraction;
        }
    }
    if (digits == 0) {
        return false;
    }
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        std::size_t after = pos + 1;
        if (after < text.size() && (text[after] == '+' || text[after] == '-')) {
            ++after;
        }
        // An 'e' with no digit after it is not part of the number: from "1e)" only the 1 is taken,
        // and the cursor stays on the 'e'.
        if (isDigit(after)) {
            while (isDigit(after)) {
                ++after;
            }
            pos = after;
        }
    }
    // from_chars reads without the process locale; it takes no '+' sign.
    const std::size_t first = text[start] == '+' ? start + 1 : start;
    double value = 0.0;
    const auto result = std::from_chars(text.data() + first, text.data() + pos, value);
    // Only invalid_argument refuses the number. When it is out of range, from_chars leaves `value`
    // alone, so 0.0 is stored.
    if (result.ec == std::errc::invalid_argument) {
        return false;
    }
    m_numbers.push_back(value);
    cursor.reset(pos);
    return true;
}

void SvgTransformParser::apply(const std::string& function)
{
    // Arguments that were left out take the fallback, which is how the short forms work:
    // translate(10) gets y = 0, and scale(2) uses 2 for both axes.
    auto number = [&](std::size_t i, float fallback) {
        return i < m_numbers.size() ? static_cast<float>(m_numbers[i]) : fallback;
    };
    const float pi = 3.1415927f;
    if (function == "matrix") {
        // The arguments come column by column while SvgMatrix is stored by rows: matrix(1 2 3 4 5
        // 6) becomes 1 3 5 / 2 4 6 / 0 0 1.
        m_matrix = multiply(m_matrix, {number(0, 1), number(2, 0), number(4, 0), number(1, 0), number(3, 1),
                                       number(5, 0), 0.0f, 0.0f, 1.0f});
    } else if (function == "translate") {
        m_matrix = multiply(m_matrix, {1.0f, 0.0f, number(0, 0), 0.0f, 1.0f, number(1, 0.0f), 0.0f, 0.0f, 1.0f});
    } else if (function == "scale") {
        const float sx = number(0, 1);
        m_matrix = multiply(m_matrix, {sx, 0.0f, 0.0f, 0.0f, number(1, sx), 0.0f, 0.0f, 0.0f, 1.0f});
    } else if (function == "rotate") {
        const float t = number(0, 0) * pi / 180.0f;
        const float cx = number(1, 0);
        const float cy = number(2, 0);
        const float c = std::cos(t);
        const float s = std::sin(t);
        // The first product turns and moves to the centre, the second moves the centre to the
        // origin beforehand. For rotate(90, 10, 0) the point (11, 0) goes to (1, 0), then to (10,
        // 1), while (10, 0) stays put.
        m_matrix = multiply(m_matrix, {c, -s, cx, s, c, cy, 0.0f, 0.0f, 1.0f});
        m_matrix = multiply(m_matrix, {1.0f, 0.0f, -cx, 0.0f, 1.0f, -cy, 0.0f, 0.0f, 1.0f});
    } else if (function == "skewX") {
        const float t = number(0, 0) * pi / 180.0f;
        m_matrix = multiply(m_matrix, {1.0f, std::tan(t), 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f});
    } else if (function == "skewY") {
        const float t = number(0, 0) * pi / 180.0f;
        m_matrix = multiply(m_matrix, {1.0f, 0.0f, 0.0f, std::tan(t), 1.0f, 0.0f, 0.0f, 0.0f, 1.0f});
    }
}

// Writes the ellipse as x²/rx² + y²/ry² = 1 and puts the inverse of the linear part into it, which
// gives the quadratic form C of the image. The eigenvalues of C are 1/radius² and its eigenvectors
// are the axes. `result` must be another object than `ellipse`, because ca is written before
// ellipse.ca is read for sa.
bool mapEllipse(const SvgEllipse& ellipse, const SvgMatrix& m, SvgEllipse& result)
{
    // Written as a negated comparison so that a NaN radius is refused as well.
    if (!(ellipse.rx > 0.0f) || !(ellipse.ry > 0.0f)) {
        return false;
    }
    const double a0 = 1.0 / (double(ellipse.rx) * ellipse.rx);
    const double a1 = 1.0 / (double(ellipse.ry) * ellipse.ry);
    const double d = double(m[4]) * m[0] - double(m[3]) * m[1];
    const double n00 = m[4] / d, n01 = -m[1] / d, n10 = -m[3] / d, n11 = m[0] / d;
    // C = N^T A N, symmetric.
    const double c00 = n00 * a0 * n00 + n10 * a1 * n10;
    const double c01 = n00 * a0 * n01 + n10 * a1 * n11;
    const double c10 = n01 * a0 * n00 + n11 * a1 * n10;
    const double c11 = n01 * a0 * n01 + n11 * a1 * n11;
    const double s = c00 + c11;
    // Rounding can take the discriminant of a circle a hair below zero; the
    // square root would then make every point of the shape NaN.
    const double q = std::sqrt(std::max(0.0, s * s - 4.0 * (c11 * c00 - c10 * c01)));
    // l1 is never below l2, so l1 belongs to the shorter radius. A unit circle under scale(2, 1)
    // has c00 = 0.25 and c11 = 1, giving l1 = 1 and l2 = 0.25, thus radii 1 and 2.
    const double l1 = (s + q) / 2.0;
    const double l2 = (s - q) / 2.0;

    auto normalised = [](double x, double y) {
        const double length = std::sqrt(x * x + y * y);
        return std::array<double, 2>{x / length, y / length};
    };
    std::array<double, 2> u;
    std::array<double, 2> w;
    // u becomes the eigenvector of l2 and w that of l1. Without an off-diagonal term the division
    // is impossible, and the axes are the coordinate axes, assigned by comparing c00 with c11.
    if (std::abs(c10) >= 1e-12) {
        u = normalised(1.0, (l2 - c00) / c10);
        w = normalised(1.0, (l1 - c00) / c10);
    } else if (std::abs(c01) >= 1e-12) {
        u = w = normalised((l1 - c11) / c01, 1.0);
    } else if ((l2 >= l1) != (c11 >= c00)) {
        u = {1.0, 0.0};
        w = {0.0, 1.0};
    } else {
        u = {0.0, 1.0};
        w = {1.0, 0.0};
    }
    double rx;
    double ry;
    std::array<double, 2> v;
    // Both branches keep each radius with its own eigenvector; they differ only in which axis
    // comes first. In the scale(2, 1) example u is (1, 0) and the sum is 0, so rx = 2 along x and
    // ry = 1.
    if (std::abs(m[3] * u[0] + m[4] * u[1]) > 1e-12) {
        rx = 1.0 / std::sqrt(l1);
        ry = 1.0 / std::sqrt(l2);
        v = w;
    } else {
        rx = 1.0 / std::sqrt(l2);
        ry = 1.0 / std::sqrt(l1);
        v = u;
    }
    const SvgPoint centre = mapPoint({ellipse.cx, ellipse.cy}, m);
    result.rx = static_cast<float>(rx);
    result.ry = static_cast<float>(ry);
    result.cx = centre.x;
    result.cy = centre.y;
    // Adds the angle of v to that of the input axis; with the default axis (1, 0) the result is v
    // itself.
    result.ca = static_cast<float>(ellipse.ca * v[0] - ellipse.sa * v[1]);
    result.sa = static_cast<float>(ellipse.sa * v[0] + ellipse.ca * v[1]);
    return true;
}

} // namespace Tev::Cooker::Detail::Svg
