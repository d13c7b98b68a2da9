// The minimum requirements of the de-lighting plug-in as functions of the
// machine's facts: the card's generation from its renderer text, the system
// level from its kernel version, and the one message that lists every
// requirement the machine fails.
#pragma once

#include <QString>

#include <cstdint>

namespace Tev::Filters {

// What the checks look at.
struct UnshaderRequirementFacts {
    bool nvidiaCard = false;
    int gpuGeneration = 0;
    int systemLevel = 0;
    std::uint64_t videoMemoryBytes = 0;
};

struct UnshaderRequirementCheck {
    bool met = false;
    // The error to log when not met; empty otherwise.
    QString message;
};

// 1 to 6 by the prefix of the kernel version text, 0 when none holds.
int windowsVersionLevel(const QString& kernelVersion);
// 0 for a vendor other than NVIDIA (code 1) or a renderer of no known generation.
int nvidiaGpuGeneration(int vendorCode, const QString& renderer);
QString geforcePattern(int series);
QString quadroPattern(const QString& letters);

// The facts of a graphics adapter as the driver reports it.
UnshaderRequirementFacts adapterFacts(int vendorCode, const QString& renderer, const QString& kernelVersion,
                                      std::uint64_t videoMemoryBytes);
// The facts of this machine: the plug-in's compute device runs on the CPU,
// so it counts as a card of a known generation on a supported system, with
// the machine's memory standing for video memory.
UnshaderRequirementFacts computeDeviceFacts(std::uint64_t memoryBytes);
// MemTotal of a /proc/meminfo text in bytes, 0 when it holds none.
std::uint64_t memTotalBytes(const QString& meminfo);
UnshaderRequirementFacts currentUnshaderFacts();

UnshaderRequirementCheck checkUnshaderRequirements(const UnshaderRequirementFacts& facts);

} // namespace Tev::Filters
