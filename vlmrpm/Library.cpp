/*
 * Keeps the library's process-wide state: the core count and SIMD level under one mutex, and the
 * installed allocator under the KIR allocator lock. Initialization replaces both, and termination
 * puts back the machine defaults and the built-in pool. Readers get a copy of the settings, so a
 * later change does not reach a copy already taken.
 */
#include "vlmrpm/Library.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <new>
#include <sstream>
#include <thread>

namespace Velmora::PM {

namespace {

std::mutex settingsMutex;
KIR::LimitedByteMemoryAllocatorBase* installedAllocator = nullptr; // guarded by the KIR allocator lock

SimdLevel widestSupported()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return SimdLevel::AVX2;
    return SimdLevel::SSE;
#else
    return SimdLevel::Scalar;
#endif
}

unsigned defaultCores()
{
    // hardware_concurrency may return 0 when the count is unknown; at least one core is reported.
    return std::max(1u, std::thread::hardware_concurrency());
}

LibrarySettings machineDefaults()
{
    LibrarySettings defaults;
    defaults.cores = defaultCores();
    defaults.simd = widestSupported();
    return defaults;
}

LibrarySettings& settings() // guarded by settingsMutex
{
    static LibrarySettings current = machineDefaults();
    return current;
}

} // namespace

SimdLevel simdLevelFor(const std::string& name)
{
    std::string upper = name;
    // The unsigned char parameter matters: toupper is undefined for negative char values.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    SimdLevel wanted = SimdLevel::Scalar;
    // Only the prefix counts: "avx512" gives AVX2, "sse4.2" gives SSE, and an unknown or empty
    // name gives Scalar.
    if (upper.rfind("AVX", 0) == 0)
        wanted = SimdLevel::AVX2;
    else if (upper.rfind("SSE", 0) == 0)
        wanted = SimdLevel::SSE;
    return std::min(wanted, widestSupported());
}

std::uint64_t PM2_Initialize(std::map<std::string, std::string>* options, KIR::LimitedByteMemoryAllocatorBase* allocator)
{
    // Starts from the machine defaults, not the current settings, so an option left out here loses
    // its earlier value.
    LibrarySettings chosen = machineDefaults();
    if (options) {
        const auto simd = options->find("-max_simd");
        if (simd != options->end())
            chosen.simd = simdLevelFor(simd->second);
        const auto cores = options->find("-cores");
        if (cores != options->end()) {
            std::istringstream text(cores->second);
            long count = 0;
            // "8" gives 8 and "5000" gives 1024; "0", "-2" or "abc" keep the default.
            if (text >> count && count >= 1)
                chosen.cores = unsigned(std::min<long>(count, 1024));
        }
    }
    {
        std::lock_guard<std::mutex> lock(settingsMutex);
        settings() = chosen;
    }
    PM2_SetMemoryAllocator(allocator);
    return chosen.cores;
}

void PM2_SetMemoryAllocator(KIR::LimitedByteMemoryAllocatorBase* allocator)
{
    KIR::AllocatorLockGuard guard;
    installedAllocator = allocator;
}

void PM2_Terminate()
{
    PM2_SetMemoryAllocator(nullptr);
    std::lock_guard<std::mutex> lock(settingsMutex);
    settings() = machineDefaults();
}

LibrarySettings librarySettings()
{
    std::lock_guard<std::mutex> lock(settingsMutex);
    return settings();
}

KIR::LimitedAlignedByteMemoryAllocator& libraryDefaultPool()
{
    struct DefaultPool : KIR::LimitedAlignedByteMemoryAllocator {
        DefaultPool() { setName("patch-match default pool"); }
    };
    static DefaultPool pool;
    return pool;
}

KIR::LimitedByteMemoryAllocatorBase& libraryAllocator()
{
    // Fetched before the lock, so the pool's first-use construction runs outside it.
    KIR::LimitedByteMemoryAllocatorBase& fallback = libraryDefaultPool();
    KIR::AllocatorLockGuard guard;
    return installedAllocator ? *installedAllocator : fallback;
}

} // namespace Velmora::PM
