// Splits SVG path data and point lists into command letters and numbers, and
// reads them as points relative to the last point read.
#pragma once

#include "cooker/svg/SvgTypes.h"

#include <QStringList>

namespace Tev::Cooker::Detail::Svg {

class SvgPathTokens {
public:
    explicit SvgPathTokens(const QString& text);

    bool atEnd() const { return m_cursor >= m_tokens.size(); }
    bool hasNumber() const;
    // The token's first character when it is a letter, else the null character.
    QChar readCommand();
    float readNumber();
    SvgPoint readPoint(bool relative, bool remember);
    SvgPoint readX(bool relative, bool remember);
    SvgPoint readY(bool relative, bool remember);
    bool readFlag();
    void skip() { ++m_cursor; }

    // Sticky once a number did not read or a coordinate was missing.
    bool error() const { return m_error; }
    // Base of relative coordinates, in the element's own coordinates.
    SvgPoint lastPoint() const { return m_last; }
    const QStringList& tokens() const { return m_tokens; }

private:
    float readCoordinate();

    QStringList m_tokens;
    SvgPoint m_last;
    int m_cursor = 0;
    bool m_error = false;
};

} // namespace Tev::Cooker::Detail::Svg
