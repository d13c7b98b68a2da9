// The hand-written package "tinted_levels.vgr" (bitmap -> levels -> multiply
// blend with a uniform colour, its opacity the graph input "opacity" ->
// output) cooked in-process by the cooker, packed as a cooked archive, pushed
// whole into the linker library and rendered by the engine library on the
// test's GL context, against a CPU reference of the same arithmetic.
#include "CookedPackage.h"
#include "GraphKit.h"
#include "RenderKit.h"

#include <gtest/gtest.h>

using namespace LinkerTest;

namespace {

constexpr unsigned kLog2Size = 5;
constexpr unsigned kSide = 1u << kLog2Size;

std::array<float, 4> reference(const std::vector<uint8_t>& pixels, unsigned x, unsigned y)
{
    const float uniform[4] = {0.8f, 0.3f, 0.1f, 1.0f};
    std::array<float, 4> out{};
    for (unsigned c = 0; c < 4; ++c) {
        const float v = pixels[(size_t(y) * kSide + x) * 4 + c] / 255.0f;
        const float t = std::min(std::max((v - 0.1f) / 0.8f, 0.0f), 1.0f);
        const float levelled = quantised8(0.05f + 0.9f * t);
        const float s = quantised8(uniform[c]);
        out[c] = quantised8(levelled + (s * levelled - levelled) * 0.6f);
    }
    return out;
}

// What the library hands over while it unpacks a cooked archive.
struct Unpacked {
    std::string description;
    std::string assembly;
};

Unpacked& unpackedOf(SorbexLinkerHandle* handle)
{
    void* data = nullptr;
    LinkerLibrary::instance().sorbexLinkerHandleGetUserData(handle, &data);
    return *static_cast<Unpacked*>(data);
}

void onDescription(SorbexLinkerHandle* handle, uint32_t, const char* text, uint64_t size)
{
    unpackedOf(handle).description.assign(text, size_t(size));
}

void onAssembly(SorbexLinkerHandle* handle, uint32_t, const void* bytes, uint64_t size)
{
    unpackedOf(handle).assembly.assign(static_cast<const char*>(bytes), size_t(size));
}

TEST(CookedRender, CookedArchiveLinkedAndRenderedMatchesTheCpuReference)
{
    ASSERT_TRUE(LinkerLibrary::instance().missing.empty()) << LinkerLibrary::instance().missing;
    const Tev::Test::CookedPackage cooked =
        Tev::Test::cookPackage(QStringLiteral("cookkit/tinted_levels.vgr"), 3000);
    ASSERT_TRUE(cooked.cooked) << (cooked.errors.empty() ? std::string() : cooked.errors.front());

    LinkerLibrary& lib = LinkerLibrary::instance();
    LinkerSession linker(12);
    ASSERT_EQ(lib.sorbexLinkerContextSetCallback(linker.context, SORBEX_LINKER_CALLBACK_DESCRIPTION,
                                                 reinterpret_cast<SorbexLinkerCallback>(&onDescription)),
              0);
    ASSERT_EQ(lib.sorbexLinkerContextSetCallback(linker.context, SORBEX_LINKER_CALLBACK_ASSEMBLY,
                                                 reinterpret_cast<SorbexLinkerCallback>(&onAssembly)),
              0);
    Unpacked unpacked;
    ASSERT_EQ(lib.sorbexLinkerHandleSetUserData(linker.handle, &unpacked), 0);
    ASSERT_EQ(lib.sorbexLinkerHandlePushAssemblyMemory(linker.handle, cooked.archive.data(), cooked.archive.size()), 0);
    EXPECT_EQ(unpacked.description, cooked.description);
    ASSERT_EQ(unpacked.assembly, cooked.assembly);
    ASSERT_EQ(linker.push(unpacked.assembly), 0);
    std::string binary;
    ASSERT_EQ(linker.link(binary), 0);
    const std::vector<float> got = renderBinary(binary, kSide);
    ASSERT_EQ(got.size(), size_t(kSide) * kSide * 4);
    const std::vector<uint8_t> pixels = patternPixels(kLog2Size);
    EXPECT_LE(worstDifference(got, kSide, 4, [&](unsigned x, unsigned y) { return reference(pixels, x, y); }),
              1.0f / 255.0f + 1e-5f);
}

} // namespace
