// Facts about the machine (operating system, screens, mounted volumes,
// memory) for the log and the GUI, and the byte-count texts used to show
// sizes. The probes keep no state and never fail: what the system does not
// tell gives empty texts, empty lists or zeros. Run on the calling thread;
// screens() needs the GUI application object.
#pragma once

#include "core/logging/Logger.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tevqt::SystemInfo {

struct OSInformation {
    std::string productType;
    std::string productVersion;
    std::string prettyProductName;
    std::string kernelType;
    std::string kernelVersion;
    std::string cpuArchitecture;
};

struct ScreenInformation {
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
    std::string name;
    int depth = 0;
    double refreshRate = 0.0;
    double physicalDotsPerInch = 0.0;
    double devicePixelRatio = 0.0;
};

struct VolumeInformation {
    std::string name;
    std::string rootPath;
    std::string fileSystemType;
    std::uint64_t bytesTotal = 0;
    std::uint64_t bytesFree = 0;
    std::uint64_t bytesAvailable = 0;
};
using VolumeInfo = VolumeInformation;

struct MemoryStatus {
    std::uint64_t physicalTotal = 0;
    std::uint64_t physicalAvailable = 0;
    // The process's virtual address space and its part not yet in use.
    std::uint64_t processTotal = 0;
    std::uint64_t processAvailable = 0;
};

struct ProcessMemoryCounters {
    std::uint64_t pageFaultCount = 0;
    std::uint64_t peakWorkingSetSize = 0;
    std::uint64_t workingSetSize = 0;
    std::uint64_t quotaPeakPagedPoolUsage = 0;
    std::uint64_t quotaPagedPoolUsage = 0;
    std::uint64_t quotaPeakNonPagedPoolUsage = 0;
    std::uint64_t quotaNonPagedPoolUsage = 0;
    std::uint64_t pagefileUsage = 0;
    std::uint64_t peakPagefileUsage = 0;
    std::uint64_t privateUsage = 0;
};

OSInformation osInformation();
std::vector<ScreenInformation> screens();
// In the order of QStorageInfo::mountedVolumes.
std::vector<VolumeInformation> mountedVolumes();
inline std::vector<VolumeInfo> listVolumes() { return mountedVolumes(); }
MemoryStatus memoryStatus();
// False, with `counters` untouched, when the process's own figures cannot be read.
bool processMemoryCounters(ProcessMemoryCounters& counters);

// "0" for 0; otherwise the count in B, KB, MB, GB or TB (the largest unit
// the value reaches, TB at most) with `decimals` decimals (none for 1 decimal
// above 10), followed by " B"... or, for style 1, by "B", "K", "M", "G", "T".
std::string humanReadableSize(std::uint64_t bytes, int decimals, int style);

// Each writes info lines with an empty tag to `logger`.
void logSize(const Tev::Logger& logger, const std::string& label, std::uint64_t bytes);
void logOperatingSystem(const Tev::Logger& logger);
void logScreens(const Tev::Logger& logger);
void logScreens(const Tev::Logger& logger, const std::vector<ScreenInformation>& screens);
void logVolumes(const Tev::Logger& logger);
void logVolumes(const Tev::Logger& logger, const std::vector<VolumeInformation>& volumes);
void logMemory(const Tev::Logger& logger);
void logSystemInformation(const Tev::Logger& logger);

} // namespace Tevqt::SystemInfo
