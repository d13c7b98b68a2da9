/*
 * Finds the default colour space and channels of an output usage. A usage name is turned into an
 * index by OutputUsage, the index picks a table row, the row and the linear flag give a numeric
 * code, and the code gives the name. Whatever has no row in the table falls back to Passthru and
 * RGB. A separate list holds the predefined names by position.
 */
#include "vgrdata/library/ColorSpaces.h"

#include "vgrdata/library/OutputUsage.h"

#include "image/core/DebugListener.h"

namespace Tev::VGRData::Desc {

namespace {

// Which default a built-in usage takes; Colour and Height depend on `linear`.
enum class UsageSpace { Colour, Height, Passthru, Normal };
// The numbers are fixed because defaultComponentsForUsageIndex returns them as plain int.
enum Components { RGBA = 0, RGB = 1, R = 2 };

struct UsageDefault {
    UsageSpace space;
    Components components;
};

// Rows are matched to usages by position alone, so their order must follow the indexes of
// OutputUsage: index 7 is Normal, index 9 is Height. Too many rows do not compile, but too few do,
// and the missing ones would silently read as Colour with RGBA, the zero values of both enums.
constexpr UsageDefault kUsageDefaults[OutputUsage::kBuiltInCount] = {
    {UsageSpace::Colour, RGB},   {UsageSpace::Colour, RGB},   {UsageSpace::Passthru, R},
    {UsageSpace::Colour, RGB},   {UsageSpace::Passthru, R},   {UsageSpace::Passthru, R},
    {UsageSpace::Passthru, R},   {UsageSpace::Normal, RGB},   {UsageSpace::Passthru, R},
    {UsageSpace::Height, R},     {UsageSpace::Height, R},     {UsageSpace::Colour, RGB},
    {UsageSpace::Passthru, R},   {UsageSpace::Passthru, RGB}, {UsageSpace::Passthru, R},
    {UsageSpace::Passthru, R},   {UsageSpace::Passthru, R},   {UsageSpace::Passthru, R},
    {UsageSpace::Colour, RGB},   {UsageSpace::Passthru, RGB}, {UsageSpace::Passthru, RGB},
    {UsageSpace::Passthru, R},   {UsageSpace::Passthru, R},   {UsageSpace::Colour, RGB},
    {UsageSpace::Passthru, R},   {UsageSpace::Normal, RGB},   {UsageSpace::Passthru, RGB},
    {UsageSpace::Passthru, R},   {UsageSpace::Passthru, R},   {UsageSpace::Passthru, RGB},
    {UsageSpace::Passthru, RGB}, {UsageSpace::Passthru, RGB}, {UsageSpace::Passthru, RGB},
    {UsageSpace::Passthru, RGBA}, {UsageSpace::Passthru, R},  {UsageSpace::Passthru, RGB},
};

const UsageDefault* builtInDefault(int position)
{
    // Refuses negative positions as well as those past the built-in usages; callers turn the null
    // into their fallback.
    if (position < 0 || position >= OutputUsage::kBuiltInCount)
        return nullptr;
    return &kUsageDefaults[position];
}

QString colorSpaceForCode(int code)
{
    // These codes are not positions in predefinedColorSpaces: code 0 is Linear, while position 0
    // there is sRGB. Code 2 has no case of its own and takes the default, Passthru.
    switch (code) {
    case 0: return QStringLiteral("Linear");
    case 1: return QStringLiteral("sRGB");
    case 3: return QStringLiteral("SNorm");
    case 4: return QStringLiteral("NormalXYZLeft");
    case 5: return QStringLiteral("NormalXYZRight ");
    default: return QStringLiteral("Passthru");
    }
}

} // namespace

const QStringList& predefinedColorSpaces()
{
    // Created on first use and kept until the program ends, so the returned reference stays valid.
    static const QStringList spaces{QStringLiteral("sRGB"),     QStringLiteral("Linear"),
                                    QStringLiteral("Passthru"), QStringLiteral("SNorm"),
                                    QStringLiteral("NormalXYZLeft"), QStringLiteral("NormalXYZRight ")};
    return spaces;
}

QString predefinedColorSpace(int position)
{
    const QStringList& spaces = predefinedColorSpaces();
    // Tested first because QList::at requires a valid index. With six names, position 6 is
    // reported and answered with the default.
    if (position < 0 || position >= spaces.size()) {
        // The source stem and line are those under which this report has
        // always been filed, so that listeners keep recognising it.
        Tev::debugError("Invalid Predefined ColorSpace", "src/tevcommon/vgrdata/src/descoutputusage", 288);
        return defaultColorSpace();
    }
    return spaces.at(position);
}

QString defaultColorSpace()
{
    return QStringLiteral("Passthru");
}

QString defaultColorSpaceForUsage(const QString& usage, bool linear)
{
    int position = -1;
    // A usage that is not found gives the default without an error report, unlike a bad position
    // in predefinedColorSpace.
    if (!OutputUsage::instance()->indexOf(usage, position))
        return defaultColorSpace();
    return defaultColorSpaceForUsageIndex(position, linear);
}

QString defaultColorSpaceForUsageIndex(int position, bool linear)
{
    return colorSpaceForCode(colorSpaceCodeForUsageIndex(position, linear));
}

// Index 0 is Colour: 0 (Linear) when linear is set, otherwise 1 (sRGB). Index 9 is Height: 2
// (Passthru) when linear is set, otherwise 3 (SNorm). Normal and Passthru rows ignore the flag.
int colorSpaceCodeForUsageIndex(int position, bool linear)
{
    const UsageDefault* usage = builtInDefault(position);
    if (!usage)
        return 2;
    switch (usage->space) {
    case UsageSpace::Colour: return linear ? 0 : 1;
    case UsageSpace::Height: return linear ? 2 : 3;
    case UsageSpace::Normal: return 5;
    // Leaves the switch for the shared return of 2; with no default label, compilers can warn when
    // a new UsageSpace value is not handled.
    case UsageSpace::Passthru: break;
    }
    return 2;
}

int defaultComponentsForUsageIndex(int position)
{
    const UsageDefault* usage = builtInDefault(position);
    // The fallback is RGB, which is 1, and not the zero value RGBA.
    return usage ? usage->components : RGB;
}

} // namespace Tev::VGRData::Desc
