// Processor features, the floating-point mode of engine threads and their
// debugger name.
#pragma once

#include <cstdint>

namespace sorbex {

enum : uint32_t {
    cpu_mmx = 0x001,
    cpu_sse = 0x004,
    cpu_sse2 = 0x008,
    cpu_sse3 = 0x010,
    cpu_ssse3 = 0x020,
    cpu_sse41 = 0x040,
    cpu_avx = 0x080,
    cpu_always = 0x200,
    cpu_f16c = 0x400,
};

// The processor's feature word, computed once per process and cached.
uint32_t cpu_feature_bits();

// The control word engine threads OR into theirs: flush-to-zero with every
// exception masked, plus denormals-are-zero where the processor has SSE3.
uint32_t engine_fp_mode();

// Saves the thread's floating-point control word and installs the engine's
// mode; the destructor restores what was there.
class scoped_fp_mode {
public:
    scoped_fp_mode();
    ~scoped_fp_mode();
    scoped_fp_mode(const scoped_fp_mode&) = delete;
    scoped_fp_mode& operator=(const scoped_fp_mode&) = delete;

private:
    uint32_t m_saved = 0;
};

// Names the calling thread "SorbexThread" for debuggers.
void name_current_thread();

} // namespace sorbex
