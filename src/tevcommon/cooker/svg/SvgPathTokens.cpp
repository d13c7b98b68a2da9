/*
 * Cuts the whole text into tokens at construction, then reads them through a cursor that only
 * moves forward. Points build on m_last, which changes only when a read asks to remember its
 * result. A failed number gives 0 and sets a lasting error flag, so a caller can read a whole
 * command and check error() afterwards.
 */
#include "cooker/svg/SvgPathTokens.h"

namespace Tev::Cooker::Detail::Svg {

namespace {

QStringList tokenise(QString text)
{
    if (text.isEmpty()) {
        return {};
    }
    for (QChar& c : text) {
        if (c == QLatin1Char(',') || c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t')) {
            c = QLatin1Char(' ');
        }
    }
    // Each minus starts a new number: "10-5e-3" becomes "10 -5e -3" here and "10 -5e-3" after the
    // next step.
    text.replace(QLatin1String("-"), QLatin1String(" -"));
    // A lower-case exponent keeps its sign; an upper-case E is cut off it.
    text.replace(QLatin1String("e -"), QLatin1String("e-"));
    QString spaced;
    spaced.reserve(text.size() * 2);
    // The letter e is left out because it belongs to exponents.
    static const QString commands = QStringLiteral("achlmqstvzACHLMQSTVZ");
    for (QChar c : text) {
        if (commands.contains(c)) {
            spaced += QLatin1Char(' ');
            spaced += c;
            spaced += QLatin1Char(' ');
        } else {
            spaced += c;
        }
    }
    QStringList tokens;
    for (const QString& token : spaced.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // "0.5.5" is two numbers: cut in front of every second '.'. The cuts
        // are made from the token itself, not from copies of what follows
        // each, which for a megabyte of ".1.1.1" took minutes.
        int start = 0;
        for (;;) {
            const int firstDot = token.indexOf(QLatin1Char('.'), start);
            const int secondDot = firstDot < 0 ? -1 : token.indexOf(QLatin1Char('.'), firstDot + 1);
            if (secondDot < 0) {
                break;
            }
            tokens << token.mid(start, secondDot - start);
            start = secondDot;
        }
        tokens << token.mid(start);
    }
    return tokens;
}

} // namespace

SvgPathTokens::SvgPathTokens(const QString& text) : m_tokens(tokenise(text)) {}

bool SvgPathTokens::hasNumber() const
{
    if (atEnd() || m_tokens[m_cursor].isEmpty()) {
        return false;
    }
    bool ok = false;
    m_tokens[m_cursor].toFloat(&ok);
    return ok;
}

// Moves on even when the token is no letter, so ask hasNumber() first, which leaves the cursor
// alone, where a number may stand instead.
QChar SvgPathTokens::readCommand()
{
    QChar command;
    if (!atEnd() && !m_tokens[m_cursor].isEmpty() && m_tokens[m_cursor][0].isLetter()) {
        command = m_tokens[m_cursor][0];
    }
    ++m_cursor;
    return command;
}

float SvgPathTokens::readCoordinate()
{
    if (atEnd()) {
        m_error = true;
        return 0.0f;
    }
    bool ok = false;
    const float value = m_tokens[m_cursor].toFloat(&ok);
    // A token that does not read is used up too, so a bad one cannot hold the reader in place.
    ++m_cursor;
    if (!ok) {
        m_error = true;
        return 0.0f;
    }
    return value;
}

float SvgPathTokens::readNumber() { return readCoordinate(); }

SvgPoint SvgPathTokens::readPoint(bool relative, bool remember)
{
    SvgPoint point;
    point.x = readCoordinate();
    point.y = readCoordinate();
    if (relative) {
        point.x += m_last.x;
        point.y += m_last.y;
    }
    // Without remember the base stays, so several relative points can be measured from one start:
    // from (10, 20), "5 -5" gives (15, 15).
    if (remember) {
        m_last = point;
    }
    return point;
}

SvgPoint SvgPathTokens::readX(bool relative, bool remember)
{
    // The other coordinate comes from the last point, relative or not.
    SvgPoint point = m_last;
    point.x = readCoordinate() + (relative ? m_last.x : 0.0f);
    if (remember) {
        m_last = point;
    }
    return point;
}

SvgPoint SvgPathTokens::readY(bool relative, bool remember)
{
    SvgPoint point = m_last;
    point.y = readCoordinate() + (relative ? m_last.y : 0.0f);
    if (remember) {
        m_last = point;
    }
    return point;
}

// A missing or unreadable flag counts as false and leaves error() as it was.
bool SvgPathTokens::readFlag()
{
    if (atEnd()) {
        return false;
    }
    const int value = m_tokens[m_cursor].toInt(nullptr, 10);
    ++m_cursor;
    return value != 0;
}

} // namespace Tev::Cooker::Detail::Svg
