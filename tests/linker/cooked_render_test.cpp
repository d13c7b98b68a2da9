// The hand-written package "tinted_levels.vgr" (bitmap -> levels -> multiply
// blend with a uniform colour, its opacity the graph input "opacity" ->
// output) cooked in-process by the cooker, packed as a cooked archive, pushed
// whole into the linker library and rendered by the engine library on the
// test's GL context, against a CPU reference of the same arithmetic.
#include "CookedPackage.h"
#include "GraphKit.h"
#include "RenderKit.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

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

std::string lastFailure(SorbexLinkerHandle* handle)
{
    const char* text = nullptr;
    EXPECT_EQ(LinkerLibrary::instance().sorbexLinkerHandleGetLastFailure(handle, &text), 0);
    return text ? text : "<null>";
}

// The assembly `cruccooker` makes of the data file (relative to the tests'
// data folder), read back out of its archive through the library.
std::string cookedAssembly(const QString& dataFile)
{
    QTemporaryDir folder;
    const QString output = QDir(folder.path()).filePath(QStringLiteral("cooked.vgrar"));
    QProcess process;
    process.setWorkingDirectory(folder.path());
    process.start(QStringLiteral(TEV_CRUCCOOKER),
                  {QStringLiteral(TEV_TEST_DATA_DIR "/") + dataFile, QStringLiteral("Cooked"), output});
    EXPECT_TRUE(process.waitForFinished(600000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    QFile file(output);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray archive = file.readAll();
    LinkerSession linker(12);
    Unpacked unpacked;
    LinkerLibrary& lib = LinkerLibrary::instance();
    lib.sorbexLinkerContextSetCallback(linker.context, SORBEX_LINKER_CALLBACK_ASSEMBLY,
                                       reinterpret_cast<SorbexLinkerCallback>(&onAssembly));
    lib.sorbexLinkerHandleSetUserData(linker.handle, &unpacked);
    EXPECT_EQ(lib.sorbexLinkerHandlePushAssemblyMemory(linker.handle, archive.constData(), uint64_t(archive.size())),
              0);
    return unpacked.assembly;
}

// A material cooked by the console cooker whose embedded JPEG is then cut
// inside its scan (its bytes end before the blocks its frame declares, the
// rest zeros): the linker refuses it, and the handle tells why, naming the
// node and the JPEG block, until another call is refused; a refusal for a
// call's own arguments keeps it.
TEST(CookedRender, ARefusedJpegBlockSaysWhyThroughTheHandle)
{
    ASSERT_TRUE(LinkerLibrary::instance().missing.empty()) << LinkerLibrary::instance().missing;
    const std::string assembly = cookedAssembly(QStringLiteral("cookkit/tinted_levels_jpeg.vgr"));
    ASSERT_FALSE(assembly.empty());
    std::string damaged = assembly;
    const size_t start = damaged.find("\xFF\xD8\xFF");
    ASSERT_NE(start, std::string::npos) << "the cooked bitmap is a JPEG stream";
    ASSERT_GE(start, 4u);
    const auto* count = reinterpret_cast<const uint8_t*>(damaged.data() + start - 4);
    const size_t length = size_t(count[0]) | size_t(count[1]) << 8 | size_t(count[2]) << 16 | size_t(count[3]) << 24;
    ASSERT_LE(start + length, damaged.size());
    ASSERT_EQ(damaged.substr(start + length - 2, 2), "\xFF\xD9");
    std::fill(damaged.begin() + std::ptrdiff_t(start + length / 2), damaged.begin() + std::ptrdiff_t(start + length),
              '\0');

    LinkerLibrary& lib = LinkerLibrary::instance();
    LinkerSession linker(12);
    EXPECT_EQ(lastFailure(linker.handle), "");
    ASSERT_EQ(linker.push(assembly), 0);
    EXPECT_EQ(lastFailure(linker.handle), "");

    EXPECT_EQ(linker.push(damaged, 2), SORBEX_LINKER_BAD_ASSEMBLY);
    const std::string reason = lastFailure(linker.handle);
    EXPECT_NE(reason.find("bitmap JPEG stream"), std::string::npos) << reason;
    EXPECT_EQ(reason.rfind("node ", 0), 0u) << reason;
    // Successful calls and a call refused for its arguments leave the reason.
    EXPECT_EQ(lib.sorbexLinkerHandleSelectOutputs(linker.handle, SORBEX_LINKER_SELECT_ALL, 0), 0);
    EXPECT_EQ(lib.sorbexLinkerHandlePushAssemblyEx(linker.handle, nullptr, nullptr), SORBEX_LINKER_NULL_ARGUMENT);
    EXPECT_EQ(lastFailure(linker.handle), reason);

    // The next refusal replaces it.
    const std::string notAnArchive = "not a cooked archive";
    EXPECT_EQ(lib.sorbexLinkerHandlePushAssemblyMemory(linker.handle, notAnArchive.data(), notAnArchive.size()),
              SORBEX_LINKER_BAD_ARCHIVE);
    EXPECT_EQ(lastFailure(linker.handle), "archive: not a readable 7z container");
    EXPECT_EQ(lib.sorbexLinkerHandleSelectOutputs(linker.handle, SORBEX_LINKER_SELECT_ONE, 0x7654321u),
              SORBEX_LINKER_NOT_FOUND);
    EXPECT_NE(lastFailure(linker.handle), "archive: not a readable 7z container");
    EXPECT_NE(lastFailure(linker.handle), "");

    const char* text = nullptr;
    EXPECT_EQ(lib.sorbexLinkerHandleGetLastFailure(nullptr, &text), SORBEX_LINKER_NULL_ARGUMENT);
    EXPECT_EQ(lib.sorbexLinkerHandleGetLastFailure(linker.handle, nullptr), SORBEX_LINKER_NULL_ARGUMENT);
}

} // namespace
