/*
 * Builds the test graph as cooked archive bytes, reads them into a package and recomputes on the
 * CPU what its outputs must hold. renderArchive() assembles the nodes and packs them with the
 * description; loadRenderPackage() parses the result, so a ScopedLinkerLibrary has to be alive
 * first. The reference functions repeat the graph's numbers: a level or opacity changed in
 * renderArchive() has to change in levelledReference() too.
 */
#include "RenderKit.h"

#include "bytecode/ProgramWriter.h"
#include "GraphKit.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace NimbraTest {

namespace {

const float kUniform[4] = {0.8f, 0.3f, 0.1f, 1.0f};

// Clamps, then rounds to the nearest 8-bit step, halves upward: 0.5 becomes 127.5, then 128 / 255.
float quantised(float v)
{
    return std::round(std::min(std::max(v, 0.0f), 1.0f) * 255.0f) / 255.0f;
}

std::string description()
{
    std::ifstream file(Tev::Test::dataPath(QStringLiteral("nimbra/render.xml")).toStdString());
    EXPECT_TRUE(file.good());
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::uint32_t floatBits(float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

} // namespace

ScopedLinkerLibrary::ScopedLinkerLibrary()
    : m_previous(Nimbra::Details::linkerApi())
{
    // A failed load leaves the previous linker installed, so callers check loaded() first.
    if (m_library.load((std::string(TEV_BINARY_DIR) + "/bin/libsorbex_linker.so").c_str()))
        Nimbra::Details::setLinkerApi(&m_library.api());
}

ScopedLinkerLibrary::~ScopedLinkerLibrary()
{
    // Runs before m_library is destroyed, so the framework is not left pointing into it.
    Nimbra::Details::setLinkerApi(m_previous);
}

std::string renderArchive(unsigned log2Size)
{
    using namespace LinkerTest;
    AssemblyBuilder b;
    b.inputs.push_back({kLowInput, 0, {floatBits(0.1f)}});
    const std::uint32_t bitmap = b.addNode(bitmapNode(patternPixels(log2Size), log2Size));
    // Levels: the low input level from the graph input, the rest inline.
    Tev::Test::ProgramWriter program;
    const std::uint16_t low = program.input(kLowInput, 4);
    program.emit(15, 7, {low, low, low, low});
    std::vector<Item> levels = {word(recordHeader(31, log2Size, log2Size)),
                                word(2u | 1u << 2 | 1u << 4 | 1u << 6 | 1u << 8), word(bitmap),
                                LinkerTest::program(program.bytes())};
    // Four copies of each value, one per channel: 0.9 is the upper input level, 0.05 to 0.95 the
    // output range.
    for (float v : {0.9f, 0.5f, 0.05f, 0.95f})
        for (int k = 0; k < 4; ++k)
            levels.push_back(floatWord(v));
    const std::uint32_t levelled = b.addNode(levels);
    const std::uint32_t uniform = b.addNode(uniformNode({kUniform[0], kUniform[1], kUniform[2], kUniform[3]}, log2Size));
    const std::uint32_t blend = b.addNode(blendNode(levelled, uniform, log2Size, 3, 0.6f));
    b.outputs.push_back({kLevelledOutput, 0x01, blend});
    b.outputs.push_back({kTintOutput, 0x01, uniform});
    return cookedArchive(b.build(), description());
}

std::unique_ptr<Nimbra::PackageDesc> loadRenderPackage()
{
    const std::string archive = renderArchive();
    return std::make_unique<Nimbra::PackageDesc>(archive.data(), archive.size(), Nimbra::PackageOptions());
}

std::array<float, 4> levelledReference(float low, unsigned x, unsigned y, unsigned log2Size)
{
    // Callers ask pixel by pixel, so the pattern of the last size is kept until another size
    // replaces it.
    static std::vector<std::uint8_t> pixels;
    static unsigned pixelsLog2 = 0;
    if (pixels.empty() || pixelsLog2 != log2Size) {
        pixels = LinkerTest::patternPixels(log2Size);
        pixelsLog2 = log2Size;
    }
    const unsigned side = 1u << log2Size;
    std::array<float, 4> out{};
    for (unsigned c = 0; c < 4; ++c) {
        const float v = pixels[(std::size_t(y) * side + x) * 4 + c] / 255.0f;
        // low has to stay below 0.9 to keep the divisor positive. With low 0.1, v 0.5 gives t 0.5
        // and levelled 128 / 255; red then becomes 128 - 0.6 * 25.6 = 112.64, stored as 113.
        const float t = std::min(std::max((v - low) / (0.9f - low), 0.0f), 1.0f);
        const float levelled = quantised(0.05f + 0.9f * t);
        const float s = quantised(kUniform[c]);
        out[c] = quantised(levelled + (s * levelled - levelled) * 0.6f);
    }
    return out;
}

std::array<float, 4> tintReference()
{
    return {quantised(kUniform[0]), quantised(kUniform[1]), quantised(kUniform[2]), quantised(kUniform[3])};
}

} // namespace NimbraTest
