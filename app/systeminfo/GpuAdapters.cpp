/*
 * Builds the list of graphics adapters from sysfs, matches each against a table of minimum driver
 * versions and finds the one behind the current OpenGL context. The list is a function-local
 * static that gpuAdapters() fills on demand and detectedGpuAdapters() only looks at. For video
 * memory, the OpenGL vendor and renderer strings select an adapter, whose sysfs size is tried
 * before the context's own queries. A size, PCI id or driver version number of 0 means unknown
 * throughout.
 */
#include "systeminfo/GpuAdapters.h"

#include "systeminfo/SystemFiles.h"
#include "systeminfo/SystemInfoLogger.h"

#include "core/settings/ApplicationSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QRegularExpression>

#include <algorithm>
#include <map>

namespace Tev::RuntimeInfo {

namespace {

constexpr std::uint32_t amdVendorId = 0x1002;
constexpr std::uint32_t nvidiaVendorId = 0x10DE;
constexpr std::uint32_t intelVendorId = 0x8086;

// One row of the driver table: which adapters it covers and the lowest driver version accepted for
// them.
struct DriverMinimum {
    std::uint32_t vendorId;
    // The description must contain this (case-sensitive); null for the
    // vendor's other adapters.
    const char* descriptionPart;
    const char* name;
    std::uint16_t version[4];
    // Compares just the fourth version field, for a vendor whose first three fields do not order
    // its drivers; those are 0 in such a row.
    bool lastFieldOnly;
    // The application setting holding the vendor's driver page.
    const char* pageKey;
};

// The first matching row wins, so a row with a description part must stand before its vendor's
// null row, which matches every description. A Quadro with driver 24.21.14.1170 is thus held to
// 1181 and is outdated, while the same number passes the 1163 of other NVIDIA adapters.
const DriverMinimum driverMinimums[] = {
    {amdVendorId, "Pro", "17.Q4", {22, 19, 640, 2}, false, "driverPages/amdWorkstation"},
    {amdVendorId, nullptr, "17.12.1", {23, 20, 15002, 11}, false, "driverPages/amd"},
    {nvidiaVendorId, "Quadro", "411.81 WHQL", {24, 21, 14, 1181}, false, "driverPages/nvidiaSearch"},
    {nvidiaVendorId, nullptr, "411.63 WHQL", {24, 21, 14, 1163}, false, "driverPages/nvidiaGeForce"},
    {intelVendorId, nullptr, "15.33", {0, 0, 0, 4835}, true, "driverPages/intel"},
};

// Packs the four fields with the first one highest, so that comparing two numbers compares the
// versions field by field. Each field is widened before its shift, as a shift by 32 or 48 needs a
// 64-bit operand.
std::uint64_t versionNumber(const std::uint16_t (&fields)[4])
{
    return (std::uint64_t(fields[0]) << 48) | (std::uint64_t(fields[1]) << 32) | (std::uint64_t(fields[2]) << 16)
           | std::uint64_t(fields[3]);
}

QString versionText(std::uint64_t number)
{
    return driverVersionText(static_cast<std::uint32_t>(number >> 32), static_cast<std::uint32_t>(number));
}

QString driverPage(const char* key)
{
    const Tev::Core::ISettingsSPtr settings = Tev::Core::ApplicationSettings::instance().settings();
    return settings ? settings->value(QString::fromLatin1(key)).toString() : QString();
}

// The result 0 for other vendors matches no adapter found in sysfs, because listGpuAdapters()
// skips those with vendor id 0.
std::uint32_t wantedVendorId(GpuVendor vendor)
{
    switch (vendor) {
    case NVIDIA:
        return nvidiaVendorId;
    case AMD:
        return amdVendorId;
    case Intel:
        return intelVendorId;
    default:
        return 0;
    }
}

QString vendorName(std::uint32_t vendorId)
{
    switch (vendorId) {
    case nvidiaVendorId:
        return QStringLiteral("NVIDIA");
    case amdVendorId:
        return QStringLiteral("AMD");
    case intelVendorId:
        return QStringLiteral("Intel");
    default:
        return QString();
    }
}

QStringList sortedWords(const QStringList& words)
{
    QStringList sorted = words;
    sorted.sort();
    return sorted;
}

// Walks both lists in step, always advancing past the smaller word, so both must be sorted by the
// same ordering. A repeated word counts once per pair: "nvidia nvidia" against a single "nvidia"
// gives 1.
int commonWordCount(const QStringList& a, const QStringList& b)
{
    int count = 0;
    int i = 0;
    int j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i] < b[j]) {
            ++i;
        } else if (b[j] < a[i]) {
            ++j;
        } else {
            ++count;
            ++i;
            ++j;
        }
    }
    return count;
}

// A "0x10de" sysfs attribute.
std::uint32_t hexAttribute(const QString& path)
{
    QByteArray text = Tevqt::SystemInfo::Files::readSmallFile(path, 64).trimmed();
    if (text.startsWith("0x") || text.startsWith("0X"))
        text = text.mid(2);
    bool ok = false;
    const uint value = text.toUInt(&ok, 16);
    // Unparsable text gives 0, the same as a true zero; for the vendor id this makes the caller
    // drop the adapter.
    return ok ? value : 0;
}

std::uint64_t videoMemoryOfSysfs(const GpuAdapter& adapter)
{
    if (adapter.devicePath.isEmpty())
        return 0;
    const QByteArray text = Tevqt::SystemInfo::Files::readSmallFile(adapter.devicePath + QStringLiteral("/mem_info_vram_total"), 64);
    // The attribute is in bytes. Text that is no number gives 0, which sends readVideoMemory() on
    // to the OpenGL context.
    return text.trimmed().toULongLong();
}

// Needs a context current on the calling thread and gives 0 without one. Both answers are
// converted to bytes.
std::uint64_t videoMemoryOfContext()
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context)
        return 0;
    // NVIDIA's query, in KiB.
    if (context->hasExtension(QByteArrayLiteral("GL_NVX_gpu_memory_info"))) {
        constexpr GLenum dedicatedVideoMemoryNvx = 0x9047;
        // Starts at 0 because a failing glGetIntegerv leaves the variable untouched.
        GLint kib = 0;
        context->functions()->glGetIntegerv(dedicatedVideoMemoryNvx, &kib);
        // Widened before multiplying: 8388608 KiB is 8 GiB, which does not fit in 32 bits.
        if (kib > 0)
            return std::uint64_t(kib) * 1024;
    }
    // Mesa's renderer query, in MiB.
    using QueryRenderer = int (*)(int attribute, unsigned int* value);
    const auto query = reinterpret_cast<QueryRenderer>(context->getProcAddress("glXQueryCurrentRendererIntegerMESA"));
    if (query) {
        constexpr int rendererVideoMemoryMesa = 0x8187;
        unsigned int mib = 0;
        if (query(rendererVideoMemoryMesa, &mib) && mib > 0)
            return std::uint64_t(mib) << 20;
    }
    return 0;
}

} // namespace

// Splits each half into two 16-bit fields: high 0x00180015 and low 0x000E049D give
// "24.21.14.1181".
QString driverVersionText(std::uint32_t high, std::uint32_t low)
{
    return QStringLiteral("%1.%2.%3.%4").arg(high >> 16).arg(high & 0xFFFF).arg(low >> 16).arg(low & 0xFFFF);
}

// Fills the minimum fields and the supported flag from the first table row that fits. With no such
// row the adapter stays unsupported and is not called outdated, since there is nothing to compare
// with.
GpuAdapter makeGpuAdapter(const QString& description, std::uint32_t vendorId, std::uint32_t deviceId,
                          std::uint64_t driverVersionNumber)
{
    GpuAdapter adapter;
    adapter.description = description;
    adapter.vendorId = vendorId;
    adapter.deviceId = deviceId;
    adapter.driverVersionNumber = driverVersionNumber;
    adapter.driverVersion = versionText(driverVersionNumber);
    for (const DriverMinimum& minimum : driverMinimums) {
        if (minimum.vendorId != vendorId)
            continue;
        if (minimum.descriptionPart && !description.contains(QLatin1String(minimum.descriptionPart)))
            continue;
        const std::uint64_t minimumNumber = versionNumber(minimum.version);
        adapter.supported = true;
        adapter.minimumDriverVersion = versionText(minimumNumber);
        adapter.minimumDriverName = QString::fromLatin1(minimum.name);
        adapter.driverDownloadPage = driverPage(minimum.pageKey);
        // With lastFieldOnly, a driver 10.18.10.4000 is compared as 4000 against 4835 and is
        // outdated, whatever its first three fields say.
        adapter.outdated = minimum.lastFieldOnly ? (driverVersionNumber & 0xFFFF) < (minimumNumber & 0xFFFF)
                                                 : driverVersionNumber < minimumNumber;
        break;
    }
    return adapter;
}

namespace {

QList<GpuAdapter>& adapterList()
{
    static QList<GpuAdapter> adapters;
    return adapters;
}

} // namespace

QList<GpuAdapter>& gpuAdapters()
{
    QList<GpuAdapter>& adapters = adapterList();
    // An empty list is taken as not yet filled, so a machine without adapters is scanned again at
    // each call.
    if (adapters.isEmpty())
        listGpuAdapters(adapters);
    return adapters;
}

const QList<GpuAdapter>& detectedGpuAdapters()
{
    return adapterList();
}

void listGpuAdapters(QList<GpuAdapter>& adapters)
{
    listGpuAdapters(adapters, QStringLiteral("/sys/class/drm"));
}

void listGpuAdapters(QList<GpuAdapter>& adapters, const QString& drmFolder)
{
    // The anchors keep out connector entries such as "card0-DP-1" and render nodes such as
    // "renderD128", which would otherwise list an adapter repeatedly.
    static const QRegularExpression cardName(QStringLiteral("^card(\\d+)$"));
    // Keyed by number so that card2 comes before card10, which sorting by name would reverse.
    std::map<int, QString> cards;
    const QStringList entries = QDir(drmFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QString& entry : entries) {
        const QRegularExpressionMatch match = cardName.match(entry);
        if (match.hasMatch())
            cards.emplace(match.captured(1).toInt(), entry);
    }
    for (const auto& [index, card] : cards) {
        const QString device = QDir(drmFolder).filePath(card + QStringLiteral("/device"));
        const std::uint32_t vendorId = hexAttribute(device + QStringLiteral("/vendor"));
        if (vendorId == 0)
            continue;
        // The driver entry is a link into the bus's driver folder; its last path component, such
        // as "amdgpu", names the driver and below also the kernel module.
        const QString driver = QFileInfo(QFileInfo(device + QStringLiteral("/driver")).symLinkTarget()).fileName();
        // Trimming removes the blank left over when the vendor has no name here or no driver is
        // bound.
        const QString description = (vendorName(vendorId) + QLatin1Char(' ') + driver).trimmed();
        GpuAdapter adapter = makeGpuAdapter(description, vendorId, hexAttribute(device + QStringLiteral("/device")), 0);
        // The kernel module's own version stands for the driver version; it
        // is not the number the minimum table speaks of, so an unknown number
        // is never called outdated.
        const QByteArray moduleVersion =
            Tevqt::SystemInfo::Files::readSmallFile(QStringLiteral("/sys/module/%1/version").arg(driver), 256).trimmed();
        if (!driver.isEmpty() && !moduleVersion.isEmpty())
            adapter.driverVersion = QString::fromUtf8(moduleVersion);
        // Must follow makeGpuAdapter(), which compares the number 0 with the minimum and so marks
        // every adapter with a table row as outdated.
        adapter.outdated = false;
        adapter.devicePath = device;
        adapters.append(adapter);
    }
}

// Picks, among the adapters of the OpenGL vendor, the one whose description shares the most words
// with the OpenGL vendor and renderer strings. Returns an index into the list, or -1 if no adapter
// has that vendor.
int findGlAdapter(const GpuInfo& info, const QList<GpuAdapter>& adapters)
{
    static const QRegularExpression separators(QStringLiteral("[/\\s]"));
    const std::uint32_t wanted = wantedVendorId(info.vendor);
    const QStringList glWords =
        sortedWords((info.glVendor + QLatin1Char(' ') + info.glRenderer).toLower().split(separators, Qt::SkipEmptyParts));
    int chosen = -1;
    // Starting below 0 lets an adapter of the right vendor win even with no word in common; the
    // strict comparison keeps the earlier one on a tie.
    int chosenCount = -1;
    for (int i = 0; i < adapters.size(); ++i) {
        if (adapters[i].vendorId != wanted)
            continue;
        const int count = commonWordCount(
            glWords, sortedWords(adapters[i].description.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts)));
        if (count > chosenCount) {
            chosen = i;
            chosenCount = count;
        }
    }
    return chosen;
}

// Expects vendor, glVendor and glRenderer to be filled already, as the adapter is chosen by them.
// If none matches, the size stays 0 and the context is not asked either.
void readVideoMemory(GpuInfo& info)
{
    info.videoMemory = 0;
    const QList<GpuAdapter>& adapters = gpuAdapters();
    const int index = findGlAdapter(info, adapters);
    if (index < 0)
        return;
    info.videoMemory = videoMemoryOfSysfs(adapters[index]);
    if (info.videoMemory == 0)
        info.videoMemory = videoMemoryOfContext();
}

void logGpuAdapters(const QList<GpuAdapter>& adapters)
{
    const Tev::Logger& logger = runtimeInfoLogger();
    logger.info("") << QStringLiteral("Number of detected GPU devices: %1").arg(adapters.size());
    for (int i = 0; i < adapters.size(); ++i) {
        const GpuAdapter& adapter = adapters[i];
        const QString prefix = QStringLiteral("Device[%1] driver-").arg(i);
        logger.info("") << prefix + QStringLiteral("desc: ") + adapter.description;
        // Padded to the four digits of a PCI id, so a device id of 0x46 is logged as "0x0046".
        logger.info("") << prefix + QStringLiteral("vendorid: 0x%1").arg(adapter.vendorId, 4, 16, QLatin1Char('0'));
        logger.info("") << prefix + QStringLiteral("deviceid: 0x%1").arg(adapter.deviceId, 4, 16, QLatin1Char('0'));
        logger.info("") << prefix + QStringLiteral("version: ") + adapter.driverVersion;
        logger.info("") << prefix + QStringLiteral("supported: %1").arg(adapter.supported ? 1 : 0);
        // The minimum fields are filled together with the supported flag, so without it there is
        // nothing to print.
        if (adapter.supported) {
            logger.info("") << prefix + QStringLiteral("minversion: ") + adapter.minimumDriverVersion;
            logger.info("") << prefix + QStringLiteral("minname: ") + adapter.minimumDriverName;
            logger.info("") << prefix + QStringLiteral("minurl: ") + adapter.driverDownloadPage;
            logger.info("") << prefix + QStringLiteral("outdated: %1").arg(adapter.outdated ? 1 : 0);
        }
    }
}

} // namespace Tev::RuntimeInfo
