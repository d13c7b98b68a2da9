/*
 * Reads the feature word through CPUID on first use and derives from it the floating-point mode
 * that a scope adds to its thread and takes back at its end; on processors other than x86 the word
 * is just cpu_always and the scope does nothing.
 */
#include "engine/threads/cpu_features.h"

#include <pthread.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <xmmintrin.h>
#define SORBEX_X86 1
#endif

namespace sorbex {

namespace {

uint32_t compute_features()
{
    uint32_t bits = cpu_always;
#if SORBEX_X86
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return bits;
    if (edx & (1u << 23)) bits |= cpu_mmx;
    if (edx & (1u << 25)) bits |= cpu_sse;
    if (edx & (1u << 26)) bits |= cpu_sse2;
    if (ecx & (1u << 0)) bits |= cpu_sse3;
    if (ecx & (1u << 9)) bits |= cpu_ssse3;
    if (ecx & (1u << 19)) bits |= cpu_sse41;
    if (ecx & (1u << 29)) bits |= cpu_f16c;
    const bool osxsave = ecx & (1u << 27);
    const bool avx = ecx & (1u << 28);
    // Executing xgetbv without OSXSAVE faults, so that bit is tested first; mask 6 then demands
    // that the system saves both XMM and YMM registers.
    if (osxsave && avx) {
        unsigned lo = 0, hi = 0;
        __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        if ((lo & 0x6u) == 0x6u)
            bits |= cpu_avx;
    }
#endif
    return bits;
}

} // namespace

uint32_t cpu_feature_bits()
{
    static const uint32_t bits = compute_features();
    return bits;
}

uint32_t engine_fp_mode()
{
    // Setting bit 0x40 where it is unsupported faults, hence the test; with SSE3 the mode is
    // 0x9FC0.
    static const uint32_t mode = 0x9F80u | ((cpu_feature_bits() & cpu_sse3) ? 0x40u : 0u);
    return mode;
}

scoped_fp_mode::scoped_fp_mode()
{
#if SORBEX_X86
    m_saved = _mm_getcsr();
    _mm_setcsr(m_saved | engine_fp_mode());
#endif
}

scoped_fp_mode::~scoped_fp_mode()
{
#if SORBEX_X86
    _mm_setcsr(m_saved);
#endif
}

void name_current_thread()
{
    pthread_setname_np(pthread_self(), "SorbexThread");
}

} // namespace sorbex
