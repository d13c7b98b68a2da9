/*
 * Turns the text of SVG colours and lengths into numbers. Colours may be hex, rgb() or one of
 * sixteen names, and a bad digit or component counts as 0, so parseColor fails only for empty text
 * or an unknown name. Lengths are split into number and unit, with no conversion between units.
 */
#include "cooker/svg/SvgStyle.h"

#include <QHash>

namespace Tev::Cooker::Detail::Svg {

namespace {

int hexDigit(QChar c)
{
    bool ok = false;
    const int value = QString(c).toInt(&ok, 16);
    return ok ? value : -1;
}

std::uint8_t hexPair(const QString& text, int at)
{
    // Text that ends too early gives 0, as does a bad digit; "1A" gives 1 * 16 + 10 = 26.
    if (at + 1 >= text.size()) {
        return 0;
    }
    const int high = hexDigit(text[at]);
    const int low = hexDigit(text[at + 1]);
    return (high < 0 || low < 0) ? 0 : static_cast<std::uint8_t>(high * 16 + low);
}

std::uint8_t hexSingle(const QString& text, int at)
{
    if (at >= text.size()) {
        return 0;
    }
    const int digit = hexDigit(text[at]);
    // Times 17 equals writing the digit twice: 8 gives 136, which is hex 88, and f gives 255.
    return digit < 0 ? 0 : static_cast<std::uint8_t>(digit * 17);
}

std::uint8_t rgbComponent(const QStringList& parts, int index)
{
    if (index >= parts.size()) {
        return 0;
    }
    QString part = parts[index].trimmed();
    bool ok = false;
    // A percentage of a file may be as large as an int holds: scaled in 64
    // bits, it keeps its low byte as a small one does.
    qint64 value;
    if (part.contains(QLatin1Char('%'))) {
        part.remove(QLatin1Char('%'));
        // "50%" gives 50 * 255 / 100 = 127, rounded down. Fractions such as "12.5%" are not whole
        // numbers and end as 0.
        value = qint64(part.toInt(&ok, 10)) * 255 / 100;
    } else {
        value = part.toInt(&ok, 10);
    }
    return ok ? static_cast<std::uint8_t>(value & 0xFF) : 0;
}

// Built on first use and then shared. The keys are lower case, so callers must fold their text
// first.
const QHash<QString, SvgColor>& colorNames()
{
    static const QHash<QString, SvgColor> names = {
        {QStringLiteral("black"), {0, 0, 0}},       {QStringLiteral("silver"), {192, 192, 192}},
        {QStringLiteral("gray"), {128, 128, 128}},  {QStringLiteral("white"), {255, 255, 255}},
        {QStringLiteral("maroon"), {128, 0, 0}},    {QStringLiteral("red"), {255, 0, 0}},
        {QStringLiteral("purple"), {128, 0, 128}},  {QStringLiteral("fuchsia"), {255, 0, 255}},
        {QStringLiteral("green"), {0, 128, 0}},     {QStringLiteral("lime"), {0, 255, 0}},
        {QStringLiteral("olive"), {128, 128, 0}},   {QStringLiteral("yellow"), {255, 255, 0}},
        {QStringLiteral("navy"), {0, 0, 128}},      {QStringLiteral("blue"), {0, 0, 255}},
        {QStringLiteral("teal"), {0, 128, 128}},    {QStringLiteral("aqua"), {0, 255, 255}},
    };
    return names;
}

} // namespace

// On false the colour is left as the caller set it.
bool parseColor(const QString& text, SvgColor& color)
{
    const QString value = text.trimmed();
    if (value.isEmpty()) {
        return false;
    }
    if (value.startsWith(QLatin1Char('#'))) {
        if (value.size() == 7) {
            color = {hexPair(value, 1), hexPair(value, 3), hexPair(value, 5)};
        } else {
            // Any length but seven characters is read as the short form, so "#fff" gives 255 three
            // times.
            color = {hexSingle(value, 1), hexSingle(value, 2), hexSingle(value, 3)};
        }
        return true;
    }
    if (value.startsWith(QLatin1String("rgb"), Qt::CaseInsensitive)) {
        const int open = value.indexOf(QLatin1Char('('));
        QString inner = value.mid(open + 1);
        const int nextOpen = inner.indexOf(QLatin1Char('('));
        // A second bracket and all that follows it are cut off before the split at commas.
        if (nextOpen >= 0) {
            inner.truncate(nextOpen);
        }
        inner.remove(QLatin1Char(')'));
        const QStringList parts = inner.split(QLatin1Char(','));
        color = {rgbComponent(parts, 0), rgbComponent(parts, 1), rgbComponent(parts, 2)};
        return true;
    }
    const auto it = colorNames().constFind(value.toLower());
    if (it == colorNames().constEnd()) {
        return false;
    }
    color = it.value();
    return true;
}

// The number is 0 whenever this returns false. The unit is left untouched for empty text, but is
// set even if the number before it is unreadable.
bool parseLength(const QString& text, float& number, QString& unit)
{
    number = 0.0f;
    const QString value = text.trimmed();
    if (value.isEmpty()) {
        return false;
    }
    int unitStart = value.size();
    // Scanning from the end keeps an exponent whole: "1e3px" splits into "1e3" and "px", where a
    // scan from the front would stop at the e.
    while (unitStart > 0 && (value[unitStart - 1].isLetter() || value[unitStart - 1] == QLatin1Char('%'))) {
        --unitStart;
    }
    unit = value.mid(unitStart);
    bool ok = false;
    const float parsed = value.left(unitStart).toFloat(&ok);
    if (!ok) {
        return false;
    }
    number = parsed;
    return true;
}

} // namespace Tev::Cooker::Detail::Svg
