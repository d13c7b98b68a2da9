/*
 * Collects facts about the graphics context, operating system, processor, memory and program
 * build, and writes them to the runtime log. The raw values come from OpenGL, files under /proc
 * and /etc and build constants, and small formatting functions turn sizes into text. The graphics
 * and system records are kept after their first successful making, while process memory and
 * software details are gathered anew at each call. The first graphics request that is to succeed
 * needs a current OpenGL context.
 */
#include "systeminfo/RuntimeInfo.h"

#include "systeminfo/GpuAdapters.h"
#include "systeminfo/SystemFiles.h"
#include "systeminfo/SystemInfoLogger.h"

#include "core/BaseUtils.h"

#include "TevBuildVersion.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QRegularExpression>

#include <memory>

namespace Tev::RuntimeInfo {

namespace {

// glGetString returns null on an error, and a QString made from null would just be empty;
// "Unknown" keeps the gap visible in the log.
QString glString(QOpenGLFunctions* gl, GLenum name)
{
    const auto* text = reinterpret_cast<const char*>(gl->glGetString(name));
    return text ? QString::fromUtf8(text) : QStringLiteral("Unknown");
}

QByteArray meminfo()
{
    return Tevqt::SystemInfo::Files::readSmallFile(QStringLiteral("/proc/meminfo"));
}

void info(const QString& text)
{
    runtimeInfoLogger().info("") << text;
}

} // namespace

// The comparison is case-sensitive. The "Unknown" text of glString() matches no vendor, so no
// adapter is chosen and the video memory stays 0.
GpuVendor gpuVendorFromGlVendor(const QString& glVendor)
{
    if (glVendor.contains(QLatin1String("NVIDIA")))
        return NVIDIA;
    if (glVendor.contains(QLatin1String("ATI")) || glVendor.contains(QLatin1String("AMD")))
        return AMD;
    if (glVendor.contains(QLatin1String("Intel")))
        return Intel;
    return Unknown;
}

// Shifting by 20 divides by 1048576 and rounds down: 8589934592 bytes give "8192 MB", and anything
// below 1 MiB gives "0 MB".
QString videoMemoryText(std::uint64_t bytes)
{
    return QStringLiteral("%1 MB").arg(bytes >> 20);
}

QString physicalMemoryText(std::uint64_t bytes)
{
    return bytes == 0 ? QStringLiteral("Couldn't determine the RAM amount") : QStringLiteral("%1 MB").arg(bytes >> 20);
}

// Two values are markers and not sizes: 0 for no swap and -1 for swap without an upper limit. They
// must be tested before the shift.
QString pagingFileText(std::int64_t bytes)
{
    if (bytes == 0)
        return QStringLiteral("RAM swap disabled");
    if (bytes == -1)
        return QStringLiteral("Not bounded");
    return QStringLiteral("%1 MB").arg(bytes >> 20);
}

// Adds up the maximum sizes of Windows paging file entries of the form "path initial maximum", in
// MiB. "C:\pagefile.sys 1024 4096" adds 4096 * 1048576 = 4294967296 bytes. The result uses the
// markers of pagingFileText().
std::int64_t pagingFileSizeFromEntries(const QStringList& entries)
{
    if (entries.isEmpty())
        return 0;
    // A single entry with "?" for the drive leaves the paging file to the system, so there is no
    // fixed limit.
    if (entries.size() == 1 && entries.front().startsWith(QLatin1Char('?')))
        return -1;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    std::int64_t total = 0;
    for (const QString& entry : entries) {
        const QStringList parts = entry.split(blanks, Qt::SkipEmptyParts);
        if (parts.size() != 3)
            continue;
        bool ok = false;
        const qlonglong maximum = parts[2].toLongLong(&ok, 10);
        if (!ok)
            continue;
        // A maximum of 0 means a size managed by the system; one such entry makes the whole total
        // unbounded, whatever was added before.
        if (maximum == 0)
            return -1;
        total += maximum * 1048576;
    }
    return total;
}

QString windowsVersionName(int major, int minor)
{
    if (major == 6) {
        switch (minor) {
        case 0:
            return QStringLiteral("Windows Vista");
        case 1:
            return QStringLiteral("Windows 7");
        case 2:
            return QStringLiteral("Windows 8");
        case 3:
            return QStringLiteral("Windows 8.1");
        default:
            // Version 6.4 was the number of early Windows 10 previews.
            if (minor >= 4)
                return QStringLiteral("Windows 10");
        }
    }
    if (major == 10)
        return QStringLiteral("Windows 10");
    return QStringLiteral("Windows - Unknown version");
}

QString osName()
{
    const QByteArray release = Tevqt::SystemInfo::Files::readSmallFile(QStringLiteral("/etc/os-release"));
    QString name = Tevqt::SystemInfo::Files::releaseField(release, "PRETTY_NAME");
    if (name.isEmpty())
        name = Tevqt::SystemInfo::Files::releaseField(release, "NAME");
    return name.isEmpty() ? QStringLiteral("Unknown") : name;
}

QString cpuName()
{
    // This file has a block for each logical processor, so it grows with the machine. Where
    // processors are described without a "model name" line, the fallback text is used.
    const QString name = Tevqt::SystemInfo::Files::colonField(
        Tevqt::SystemInfo::Files::readSmallFile(QStringLiteral("/proc/cpuinfo"), 4 * 1024 * 1024), "model name");
    return name.isEmpty() ? QStringLiteral("Unknown CPU") : name;
}

std::uint64_t totalPhysicalMemory()
{
    return Tevqt::SystemInfo::Files::memoryField(meminfo(), "MemTotal");
}

std::int64_t pagingFileSize()
{
    return static_cast<std::int64_t>(Tevqt::SystemInfo::Files::memoryField(meminfo(), "SwapTotal"));
}

// Returns the private bytes first and the resident bytes second, both from one reading of the file
// so that they belong to the same moment.
QPair<std::uint64_t, std::uint64_t> processMemory()
{
    // RssAnon counts only anonymous pages in RAM; adding VmSwap keeps pages that were swapped out
    // in the private figure.
    const QByteArray status = Tevqt::SystemInfo::Files::readSmallFile(QStringLiteral("/proc/self/status"));
    const std::uint64_t privateBytes = Tevqt::SystemInfo::Files::memoryField(status, "RssAnon")
                                       + Tevqt::SystemInfo::Files::memoryField(status, "VmSwap");
    return {privateBytes, Tevqt::SystemInfo::Files::memoryField(status, "VmRSS")};
}

// Once made, the record is returned unchanged, even without a context or with a different one.
GpuInfo GpuRecord::info()
{
    if (made_)
        return *made_;
    QOpenGLContext* context = QOpenGLContext::currentContext();
    // The empty answer is not stored, so a later call with a current context can still make the
    // real record.
    if (!context)
        return GpuInfo();
    GpuInfo made;
    QOpenGLFunctions* gl = context->functions();
    made.glVendor = glString(gl, GL_VENDOR);
    made.glRenderer = glString(gl, GL_RENDERER);
    made.glVersion = glString(gl, GL_VERSION);
    made.glslVersion = glString(gl, GL_SHADING_LANGUAGE_VERSION);
    made.vendor = gpuVendorFromGlVendor(made.glVendor);
    // Must come after the vendor and the OpenGL strings, which select the adapter, and before the
    // text made from the size.
    readVideoMemory(made);
    made.videoMemoryText = videoMemoryText(made.videoMemory);
    made_ = std::make_unique<GpuInfo>(made);
    return *made_;
}

GpuInfo gpuInfo()
{
    static GpuRecord record;
    return record.info();
}

OsInfo osInfo()
{
    static std::unique_ptr<OsInfo> record;
    // The record is filled in a local object and stored last, so an exception on the way leaves it
    // unset and the next call starts afresh.
    if (!record) {
        auto made = std::make_unique<OsInfo>();
        made->osName = osName();
        made->cpuName = cpuName();
        made->physicalMemory = totalPhysicalMemory();
        made->pagingFileSize = pagingFileSize();
        made->physicalMemoryText = physicalMemoryText(made->physicalMemory);
        made->pagingFileText = pagingFileText(made->pagingFileSize);
        record = std::move(made);
    }
    return *record;
}

SoftwareInfo softwareInfo()
{
    SoftwareInfo software;
    software.version = Tev::CrucBase::versionString();
    // QStringLiteral accepts only string literals, so the macro must expand to one, if need be an
    // empty one. Version 1.2.3 with "beta" ends in "1.2.3-beta"; an empty text adds no trailing
    // dash.
    const QString preRelease = QStringLiteral(TEV_VERSION_PRERELEASE);
    software.versionName = QStringLiteral("Sorbex Crucivel-") + software.version
                           + (preRelease.isEmpty() ? QString() : QStringLiteral("-") + preRelease);
    software.sourcesVersion = QStringLiteral(TEV_SOURCE_REVISION);
    software.buildNumber = TEV_VERSION_BUILD;
    return software;
}

// Call it with a context current, or after a record was made; otherwise the fields of a default
// record are logged.
void logGpuInfo()
{
    const GpuInfo gpu = gpuInfo();
    info(QStringLiteral("glVendor: ") + gpu.glVendor);
    info(QStringLiteral("glRenderer: ") + gpu.glRenderer);
    info(QStringLiteral("glVersion: ") + gpu.glVersion);
    info(QStringLiteral("glslVersion: ") + gpu.glslVersion);
    info(QStringLiteral("vram: ") + gpu.videoMemoryText);
}

void logOsInfo()
{
    const OsInfo os = osInfo();
    info(QStringLiteral("osVersion: ") + os.osName);
    info(QStringLiteral("cpuModel: ") + os.cpuName);
    info(QStringLiteral("ram: ") + os.physicalMemoryText);
    info(QStringLiteral("swap: ") + os.pagingFileText);
    for (auto it = os.extra.cbegin(); it != os.extra.cend(); ++it)
        info(QStringLiteral("%1: %2").arg(it.key(), it.value().toString()));
}

void logSoftwareInfo()
{
    const SoftwareInfo software = softwareInfo();
    info(QStringLiteral("softwareVersion: ") + software.version);
    info(QStringLiteral("softwareVersionName: ") + software.versionName);
    info(QStringLiteral("buildNumber: ") + QString::number(software.buildNumber));
    info(QStringLiteral("sourcesVersion: ") + software.sourcesVersion);
}

} // namespace Tev::RuntimeInfo
