/*
 * Collects facts about the machine into plain structures and writes them as log lines. Operating
 * system, screens and volumes are asked of Qt, memory figures are parsed from /proc through the
 * Files readers, and the address-space limit comes from getrlimit. The screen and volume loggers
 * without a list run the probe and pass the result to the overload that formats it, so the same
 * formatting serves lists from elsewhere. Every line goes out through one helper with an empty
 * tag, and sizes share one text format.
 */
#include "systeminfo/SystemInfo.h"

#include "systeminfo/SystemFiles.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStorageInfo>
#include <QString>
#include <QSysInfo>

#include <sys/resource.h>

namespace Tevqt::SystemInfo {

namespace {

// QStorageInfo answers -1 for a size it does not know. A plain cast would turn that into
// 18446744073709551615 bytes, so negative values become 0.
std::uint64_t positive(qint64 value)
{
    return value > 0 ? static_cast<std::uint64_t>(value) : 0;
}

// The user part of the address space when no limit is set: 47 bits on the
// 64-bit systems this program runs on.
std::uint64_t addressSpaceSize()
{
    rlimit limit{};
    // The soft limit is the one that binds the process, so it is preferred to the default. A
    // failed call is treated like an unlimited one: 2^47 bytes (128 TB) with 8-byte pointers,
    // otherwise 3 GB.
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        return static_cast<std::uint64_t>(limit.rlim_cur);
    return sizeof(void*) == 8 ? (std::uint64_t(1) << 47) : (std::uint64_t(3) << 30);
}

void info(const Tev::Logger& logger, const QString& text)
{
    logger.info("") << text;
}

QString sizeWithBytes(std::uint64_t bytes)
{
    // The rounded text is followed by the exact count: 1536 gives "1.50 KB (1536 bytes)".
    return QStringLiteral("%1 (%2 bytes)").arg(QString::fromStdString(humanReadableSize(bytes, 2, 0))).arg(bytes);
}

} // namespace

OSInformation osInformation()
{
    OSInformation os;
    os.productType = QSysInfo::productType().toStdString();
    os.productVersion = QSysInfo::productVersion().toStdString();
    os.prettyProductName = QSysInfo::prettyProductName().toStdString();
    os.kernelType = QSysInfo::kernelType().toStdString();
    os.kernelVersion = QSysInfo::kernelVersion().toStdString();
    os.cpuArchitecture = QSysInfo::currentCpuArchitecture().toStdString();
    return os;
}

std::vector<ScreenInformation> screens()
{
    std::vector<ScreenInformation> result;
    // Screens belong to QGuiApplication. With a plain QCoreApplication, or before any application
    // object exists, the cast gives null and the list stays empty.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return result;
    const QList<QScreen*> all = QGuiApplication::screens();
    for (const QScreen* screen : all) {
        ScreenInformation entry;
        // The origin is a position on the virtual desktop and may be negative, for example for a
        // screen left of the primary one.
        const QRect geometry = screen->geometry();
        entry.width = geometry.width();
        entry.height = geometry.height();
        entry.x = geometry.x();
        entry.y = geometry.y();
        entry.name = screen->name().toStdString();
        entry.depth = screen->depth();
        entry.refreshRate = screen->refreshRate();
        entry.physicalDotsPerInch = screen->physicalDotsPerInch();
        entry.devicePixelRatio = screen->devicePixelRatio();
        result.push_back(entry);
    }
    return result;
}

std::vector<VolumeInformation> mountedVolumes()
{
    std::vector<VolumeInformation> result;
    const QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
    for (const QStorageInfo& volume : volumes) {
        VolumeInformation entry;
        entry.name = volume.name().toStdString();
        entry.rootPath = volume.rootPath().toStdString();
        entry.fileSystemType = volume.fileSystemType().toStdString();
        entry.bytesTotal = positive(volume.bytesTotal());
        entry.bytesFree = positive(volume.bytesFree());
        entry.bytesAvailable = positive(volume.bytesAvailable());
        result.push_back(entry);
    }
    return result;
}

MemoryStatus memoryStatus()
{
    MemoryStatus status;
    const QByteArray meminfo = Files::readSmallFile(QStringLiteral("/proc/meminfo"));
    status.physicalTotal = Files::memoryField(meminfo, "MemTotal");
    status.physicalAvailable = Files::memoryField(meminfo, "MemAvailable");
    status.processTotal = addressSpaceSize();
    // VmSize is the virtual size, the figure that can be set against the address space. If the
    // file cannot be read it counts as 0, and the whole space is then reported as available.
    const std::uint64_t used = Files::memoryField(Files::readSmallFile(QStringLiteral("/proc/self/status")), "VmSize");
    // The subtraction is unsigned, so a use at or above the limit must give 0 instead of wrapping
    // round. With a limit of 4 GB and 1 GB in use, 3 GB are left.
    status.processAvailable = used < status.processTotal ? status.processTotal - used : 0;
    return status;
}

bool processMemoryCounters(ProcessMemoryCounters& counters)
{
    const QByteArray status = Files::readSmallFile(QStringLiteral("/proc/self/status"));
    // Only the status file decides between success and failure. An unreadable stat file merely
    // leaves the fault count at 0.
    if (status.isEmpty())
        return false;
    ProcessMemoryCounters read;
    // Fields 10 and 12 of /proc/self/stat (after the parenthesised name) are
    // the minor and major fault counts.
    const QByteArray stat = Files::readSmallFile(QStringLiteral("/proc/self/stat"));
    // The process name may itself contain spaces and parentheses, so the split starts behind the
    // last ')'. The first item is then field 3, which puts field 10 at index 7 and field 12 at
    // index 9. value() gives an empty item, and so 0, when the line is too short.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 1).simplified().split(' ');
    read.pageFaultCount = fields.value(7).toULongLong() + fields.value(9).toULongLong();
    read.peakWorkingSetSize = Files::memoryField(status, "VmHWM");
    read.workingSetSize = Files::memoryField(status, "VmRSS");
    // Private memory is taken as the anonymous pages in RAM plus those swapped out; a field the
    // kernel does not list adds 0.
    read.privateUsage = Files::memoryField(status, "RssAnon") + Files::memoryField(status, "VmSwap");
    read.pagefileUsage = read.privateUsage;
    read.peakPagefileUsage = read.privateUsage;
    // The caller's structure is replaced as a whole, so the four quota counters, which have no
    // source here, become 0 whatever they held before.
    counters = read;
    return true;
}

std::string humanReadableSize(std::uint64_t bytes, int decimals, int style)
{
    if (bytes == 0)
        return "0";
    static const char* const longUnits[] = {"B", "KB", "MB", "GB", "TB"};
    static const char* const compactUnits[] = {"B", "K", "M", "G", "T"};
    // A float holds about seven significant digits, enough for the rounded text but not for the
    // exact count.
    float value = static_cast<float>(bytes);
    int unit = 0;
    // 3221225472 bytes take three steps to 3.0 and give "3.00 GB" with two decimals. The bound on
    // unit keeps the index inside the five names, so larger counts stay in TB: 2048 TB is shown as
    // "2048.00 TB".
    while (value >= 1024.0f && unit < 4) {
        value *= 1.0f / 1024.0f;
        ++unit;
    }
    // Only a request for exactly one decimal is shortened: 12.3 GB becomes "12 GB", while 10.0 GB
    // and 9.5 GB keep their decimal. The test uses the scaled value, not the byte count.
    const int precision = decimals == 1 && value > 10.0f ? 0 : decimals;
    const std::string number = QString::number(static_cast<double>(value), 'f', precision).toStdString();
    return style == 1 ? number + compactUnits[unit] : number + " " + longUnits[unit];
}

void logSize(const Tev::Logger& logger, const std::string& label, std::uint64_t bytes)
{
    info(logger, QString::fromStdString(label) + QStringLiteral(": ") + sizeWithBytes(bytes));
}

void logOperatingSystem(const Tev::Logger& logger)
{
    const OSInformation os = osInformation();
    info(logger, QStringLiteral("OS: ") + QString::fromStdString(os.prettyProductName));
    info(logger, QStringLiteral("kernel: ") + QString::fromStdString(os.kernelType) + QLatin1Char('-')
                     + QString::fromStdString(os.kernelVersion));
    // This is the architecture, such as "x86_64", not the processor's model name.
    info(logger, QStringLiteral("CPU: ") + QString::fromStdString(os.cpuArchitecture));
}

void logScreens(const Tev::Logger& logger)
{
    logScreens(logger, screens());
}

void logScreens(const Tev::Logger& logger, const std::vector<ScreenInformation>& all)
{
    for (std::size_t i = 0; i < all.size(); ++i) {
        const ScreenInformation& screen = all[i];
        const QString number = QString::number(i);
        // A named screen appears as "0 (HDMI-1)", an unnamed one just as "0".
        const QString title = screen.name.empty()
                                  ? number
                                  : QStringLiteral("%1 (%2)").arg(number, QString::fromStdString(screen.name));
        // The texts are passed to a single arg() call, which fills the places in one pass. In a
        // chain of calls, a "%2" inside a screen's name would be taken for a place to fill.
        info(logger, QStringLiteral("Screen %1: resolution %2, origin %3, depth %4, refresh rate %5Hz, dpi %6 (%7 pixel/inch)")
                         .arg(title, QStringLiteral("%1x%2").arg(screen.width).arg(screen.height),
                              QStringLiteral("(%1,%2)").arg(screen.x).arg(screen.y), QString::number(screen.depth),
                              QString::number(screen.refreshRate), QString::number(screen.devicePixelRatio),
                              QString::number(screen.physicalDotsPerInch)));
    }
}

void logVolumes(const Tev::Logger& logger)
{
    logVolumes(logger, mountedVolumes());
}

void logVolumes(const Tev::Logger& logger, const std::vector<VolumeInformation>& volumes)
{
    info(logger, QStringLiteral("%1 mounted volume(s) available.").arg(volumes.size()));
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        const VolumeInformation& volume = volumes[i];
        info(logger, QStringLiteral("Volume %1:").arg(i));
        info(logger, QStringLiteral("  Name: ") + QString::fromStdString(volume.name));
        info(logger, QStringLiteral("  Root path: ") + QString::fromStdString(volume.rootPath));
        info(logger, QStringLiteral("  File system: ") + QString::fromStdString(volume.fileSystemType));
        info(logger, QStringLiteral("  Size: ") + sizeWithBytes(volume.bytesTotal));
        // The available size is what the current user may still write. It can be below bytesFree
        // where the file system keeps blocks in reserve.
        info(logger, QStringLiteral("  Available Size: ") + sizeWithBytes(volume.bytesAvailable));
    }
}

void logMemory(const Tev::Logger& logger)
{
    // The probe runs once, so the four lines describe the same reading.
    const MemoryStatus status = memoryStatus();
    logSize(logger, "Physical memory Total", status.physicalTotal);
    logSize(logger, "Physical memory Available", status.physicalAvailable);
    logSize(logger, "Process memory Total", status.processTotal);
    logSize(logger, "Process memory Available", status.processAvailable);
}

void logSystemInformation(const Tev::Logger& logger)
{
    logOperatingSystem(logger);
    logScreens(logger);
    logVolumes(logger);
    logMemory(logger);
}

} // namespace Tevqt::SystemInfo
