// A real cooked package for the render tests: a graph written with the linker
// tests' assembly builder (pattern bitmap -> levels whose low input level is
// the float input "low" -> multiply blend with a uniform colour, output 100;
// the uniform colour alone, output 101), packed with "render.xml" into a 7z
// archive and read through the graph linker library, plus the CPU reference
// of what the engine must render.
#pragma once

#include "nimbra/linking/LinkerLibrary.h"
#include "nimbra/description/PackageDesc.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace NimbraTest {

constexpr unsigned kRenderLog2Size = 5;
constexpr unsigned kRenderSide = 1u << kRenderLog2Size;
constexpr std::uint32_t kLevelledOutput = 100;
constexpr std::uint32_t kTintOutput = 101;
constexpr std::uint32_t kLowInput = 3;

// The linker library bound by its absolute path and installed as the
// framework's linker for the scope.
class ScopedLinkerLibrary {
public:
    ScopedLinkerLibrary();
    ~ScopedLinkerLibrary();
    ScopedLinkerLibrary(const ScopedLinkerLibrary&) = delete;
    ScopedLinkerLibrary& operator=(const ScopedLinkerLibrary&) = delete;

    bool loaded() const { return m_library.isLoaded(); }
    std::string error() const { return m_library.errorText().c_str(); }

private:
    Nimbra::Details::LinkerLibrary m_library;
    const Nimbra::Details::LinkerApi* m_previous;
};

// The cooked archive's bytes; `log2Size` sets every node's size.
std::string renderArchive(unsigned log2Size = kRenderLog2Size);
// The package read from it (needs a bound linker).
std::unique_ptr<Nimbra::PackageDesc> loadRenderPackage();

// Output 100 at (x, y) for the low level `low`, as 8-bit intermediate
// results leave it; output 101 is the uniform colour.
std::array<float, 4> levelledReference(float low, unsigned x, unsigned y, unsigned log2Size = kRenderLog2Size);
std::array<float, 4> tintReference();

// The largest difference between RGBA8 pixels and a reference.
template <class Reference>
float worstDifference(const std::vector<std::uint8_t>& rgba, unsigned side, Reference reference)
{
    float worst = 0.0f;
    for (unsigned y = 0; y < side; ++y)
        for (unsigned x = 0; x < side; ++x) {
            const std::array<float, 4> want = reference(x, y);
            for (unsigned c = 0; c < 4; ++c) {
                const float got = rgba[(std::size_t(y) * side + x) * 4 + c] / 255.0f;
                const float difference = got > want[c] ? got - want[c] : want[c] - got;
                worst = difference > worst ? difference : worst;
            }
        }
    return worst;
}

// One 8-bit step plus rounding.
constexpr float kPixelTolerance = 1.0f / 255.0f + 1e-5f;

} // namespace NimbraTest
