#include "image/core/CpuFeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace Tev::Surfaces {

namespace {

uint32_t detect()
{
    uint32_t features = CpuAlways;
#if defined(__x86_64__) || defined(__i386__)
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return features;
    if (edx & (1u << 23))
        features |= CpuMMX;
    if (edx & (1u << 25))
        features |= CpuSSE;
    if (edx & (1u << 26))
        features |= CpuSSE2;
    if (ecx & (1u << 0))
        features |= CpuSSE3;
    if (ecx & (1u << 9))
        features |= CpuSSSE3;
    if (ecx & (1u << 19))
        features |= CpuSSE41;
    bool osSavesYmm = false;
    if (ecx & (1u << 27)) { // OSXSAVE
        unsigned int xcr0Low = 0, xcr0High = 0;
        __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
        osSavesYmm = (xcr0Low & 6u) == 6u;
    }
    if ((ecx & (1u << 28)) && osSavesYmm)
        features |= CpuAVX;
    // F16C instructions are VEX-encoded: without the operating system's
    // support for that state they fault, so they count only alongside it.
    if ((ecx & (1u << 29)) && osSavesYmm)
        features |= CpuF16C;
#endif
    return features;
}

} // namespace

uint32_t cpuFeatures()
{
    // A function-local static: detected once, thread-safe initialisation.
    static const uint32_t features = detect();
    return features;
}

} // namespace Tev::Surfaces
