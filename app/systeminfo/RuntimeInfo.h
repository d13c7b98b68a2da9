// The three process-wide records of the system report (the GPU as OpenGL
// sees it, the operating system with its processor, memory and swap, and the
// program's own version), their log lines for the start-up report, and the
// rules that turn raw facts into their texts. Main thread only: the records
// are kept without locks, and the GPU record needs the calling thread's
// OpenGL context current when it is first made.
#pragma once

#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <memory>

namespace Tev::RuntimeInfo {

enum GpuVendor : std::int32_t { Unknown = 0, NVIDIA = 1, AMD = 2, Intel = 3 };

struct GpuInfo {
    GpuVendor vendor = Unknown;
    QString glVendor = QStringLiteral("Unknown");
    QString glRenderer = QStringLiteral("Unknown");
    QString glVersion = QStringLiteral("Unknown");
    QString glslVersion = QStringLiteral("Unknown");
    std::uint64_t videoMemory = 0;
    QString videoMemoryText = QStringLiteral("Unknown");
    QMap<QString, QVariant> extra;
};

struct OsInfo {
    QString osName = QStringLiteral("Unknown");
    QString cpuName = QStringLiteral("Unknown");
    std::uint64_t physicalMemory = 0;
    // 0: no swap; -1: a size the system manages.
    std::int64_t pagingFileSize = 0;
    QString physicalMemoryText = QStringLiteral("Unknown");
    QString pagingFileText = QStringLiteral("Unknown");
    QMap<QString, QVariant> extra;
};

struct SoftwareInfo {
    QString version;
    QString versionName;
    QString sourcesVersion;
    std::int32_t buildNumber = 0;
};

// The GPU as OpenGL sees it. Without a current OpenGL context the record has
// its initial values and nothing is kept, so a later call builds it; the
// first call with one builds it from that context and keeps it.
class GpuRecord {
public:
    GpuInfo info();

private:
    std::unique_ptr<GpuInfo> made_;
};

// Copies of the process's records.
GpuInfo gpuInfo();
OsInfo osInfo();
SoftwareInfo softwareInfo();

// The release description of the system (PRETTY_NAME of os-release).
QString osName();
// The processor's model name; "Unknown CPU" when the system names none.
QString cpuName();
std::uint64_t totalPhysicalMemory();
// The swap space in bytes (0 without swap).
std::int64_t pagingFileSize();
// (private bytes, working set) of this process; both 0 when unknown.
QPair<std::uint64_t, std::uint64_t> processMemory();

void logGpuInfo();
void logOsInfo();
void logSoftwareInfo();

// The rules of the records, whatever feeds them.
GpuVendor gpuVendorFromGlVendor(const QString& glVendor);
QString videoMemoryText(std::uint64_t bytes);
QString physicalMemoryText(std::uint64_t bytes);
QString pagingFileText(std::int64_t bytes);
// The paging-file size of a Windows "PagingFiles" list: 0 for none, -1 for
// a size managed by the system, else the sum of the maximum sizes.
std::int64_t pagingFileSizeFromEntries(const QStringList& entries);
// The product names of Windows versions, by major and minor number.
QString windowsVersionName(int major, int minor);

} // namespace Tev::RuntimeInfo
