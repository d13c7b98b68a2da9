/*
 * Turns a renderer text, a kernel version and a memory size into small numbers that are compared
 * with fixed minimums. The facts are built in one of two ways: adapterFacts parses what it is
 * given, while currentUnshaderFacts reads the machine's memory and has computeDeviceFacts fill in
 * the rest with constants. checkUnshaderRequirements judges both kinds alike, and a text that
 * could not be parsed reaches it as 0, which fails its minimum.
 */
#include "filters/plugins/UnshaderRequirements.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <initializer_list>

namespace Tev::Filters {

namespace {

// These two must not drop below the minimums, or computeDeviceFacts would describe a machine that
// fails the check; they are also the highest values the two parsers return.
constexpr int newestGeneration = 7;
constexpr int newestSystemLevel = 6;
constexpr int minimumGeneration = 3;
constexpr int minimumSystemLevel = 3;
constexpr std::uint64_t minimumMemoryGigabytes = 2;

bool matches(const QString& pattern, const QString& renderer)
{
    return QRegularExpression(pattern).match(renderer).hasMatch();
}

bool holdsText(const QString& text, const QString& renderer)
{
    return renderer.indexOf(text, 0, Qt::CaseInsensitive) >= 0;
}

struct GenerationTests {
    int generation;
    std::initializer_list<int> geforce;
    std::initializer_list<const char*> quadro;
    std::initializer_list<const char*> texts;
};

} // namespace

QString geforcePattern(int series)
{
    // The last group refuses a further digit: series 7 takes "GeForce GTX 780" but not "GeForce
    // 7800". "GeForce RTX 2080" does not match series 20 here and is found by the text "RTX 20"
    // instead.
    return QStringLiteral("GeForce( GTX?)? %1[0-9]{2}([^0-9]|$)").arg(series);
}

QString quadroPattern(const QString& letters)
{
    return QStringLiteral("Quadro %1[0-9]{3,4}([^0-9]|$)").arg(letters);
}

int windowsVersionLevel(const QString& kernelVersion)
{
    // The position in the list gives the level: "6.1.7601" starts with the third prefix and gives
    // 3, "10.0.19045" gives 6. The loop bound has to follow the array's length.
    const char* prefixes[] = {"5.", "6.0", "6.1", "6.2", "6.3", "10.0"};
    for (int level = 1; level <= 6; ++level)
        if (kernelVersion.startsWith(QLatin1String(prefixes[level - 1])))
            return level;
    return 0;
}

int nvidiaGpuGeneration(int vendorCode, const QString& renderer)
{
    if (vendorCode != 1)
        return 0;
    static const GenerationTests groups[] = {
        {3, {7}, {"K"}, {"Titan Z"}},
        {4, {8, 9}, {"M"}, {}},
        {5, {10}, {"P", "GP"}, {"GTX 10", "TITAN X"}},
        {6, {}, {"GV"}, {"TITAN V"}},
        {7, {20, 16}, {"T"}, {"RTX 20", "GTX 16", "TITAN RTX", "Quadro RTX"}},
    };
    // The first hit decides, so a text added to one group must not also occur in the card names of
    // a later group.
    for (const GenerationTests& group : groups) {
        for (int series : group.geforce)
            if (matches(geforcePattern(series), renderer))
                return group.generation;
        for (const char* letters : group.quadro)
            if (matches(quadroPattern(QLatin1String(letters)), renderer))
                return group.generation;
        for (const char* text : group.texts)
            if (holdsText(QLatin1String(text), renderer))
                return group.generation;
    }
    return 0;
}

UnshaderRequirementFacts adapterFacts(int vendorCode, const QString& renderer, const QString& kernelVersion,
                                      std::uint64_t videoMemoryBytes)
{
    UnshaderRequirementFacts facts;
    facts.nvidiaCard = vendorCode == 1;
    facts.gpuGeneration = nvidiaGpuGeneration(vendorCode, renderer);
    facts.systemLevel = windowsVersionLevel(kernelVersion);
    facts.videoMemoryBytes = videoMemoryBytes;
    return facts;
}

UnshaderRequirementFacts computeDeviceFacts(std::uint64_t memoryBytes)
{
    UnshaderRequirementFacts facts;
    facts.nvidiaCard = true;
    facts.gpuGeneration = newestGeneration;
    facts.systemLevel = newestSystemLevel;
    facts.videoMemoryBytes = memoryBytes;
    return facts;
}

std::uint64_t memTotalBytes(const QString& meminfo)
{
    // MultilineOption makes ^ and $ match at line ends, so the entry is found wherever it stands
    // in the text.
    static const QRegularExpression line(QStringLiteral("^MemTotal:\\s+([0-9]+)\\s+kB$"),
                                         QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(meminfo);
    if (!match.hasMatch())
        return 0;
    bool ok = false;
    const qulonglong kilobytes = match.captured(1).toULongLong(&ok);
    return ok ? std::uint64_t(kilobytes) * 1024u : 0;
}

UnshaderRequirementFacts currentUnshaderFacts()
{
    QFile file(QStringLiteral("/proc/meminfo"));
    QString meminfo;
    // A file that does not open leaves the text empty, which gives 0 bytes and ends as an unmet
    // memory requirement.
    if (file.open(QIODevice::ReadOnly))
        meminfo = QString::fromLatin1(file.readAll());
    return computeDeviceFacts(memTotalBytes(meminfo));
}

UnshaderRequirementCheck checkUnshaderRequirements(const UnshaderRequirementFacts& facts)
{
    QString text;
    bool ok = true;
    // The generation is judged for NVIDIA cards alone: another vendor's card has generation 0 and
    // would otherwise get two messages for one cause.
    if (!facts.nvidiaCard) {
        text = QStringLiteral("\tYou need a NVIDIA graphic card. If you think that your NVIDIA graphic card is not "
                              "recognized, please report it.\n");
        ok = false;
    } else if (facts.gpuGeneration < minimumGeneration) {
        text = QStringLiteral("\tYour graphic card is not recognized. You need at least a NVIDIA GeForce 7 series. If "
                              "you think that your graphic card is more recent than that, please report it.\n");
        ok = false;
    }
    if (facts.systemLevel < minimumSystemLevel) {
        text += QStringLiteral("\tUnshader will only run on Windows 7 and greater. If your Windows version meets this "
                               "requirement and is not properly detected, please report it.\n");
        ok = false;
    }
    // The shift rounds down to whole units of 2^30 bytes: 2147483648 gives 2 and passes, one byte
    // less gives 1 and fails.
    if ((facts.videoMemoryBytes >> 30) < minimumMemoryGigabytes) {
        text += QStringLiteral("\tUnshader will only run on graphics card with at least 2GB of VRAM. If your graphics "
                               "card meets this requirement and is not properly detected, please report it.\n");
        ok = false;
    }
    UnshaderRequirementCheck check;
    check.met = ok;
    if (!ok)
        check.message = QStringLiteral("Minimum requirements for the Unshader to run are not met:\n") + text +
                        QStringLiteral("Unshader will not be available.");
    return check;
}

} // namespace Tev::Filters
