// The requirement checks of the de-lighting plug-in as functions of the
// facts fed in: renderer texts to generations, kernel versions to levels,
// the memory limit, and the one message in the order card, system, memory.
#include "filters/plugins/UnshaderRequirements.h"

#include <gtest/gtest.h>

using namespace Tev::Filters;

namespace {

// Each requirement line begins with a tab and ends with a newline, so the expected message can be
// joined from any selection of them between `head` and `tail`.
const QString cardLine = QStringLiteral(
    "\tYou need a NVIDIA graphic card. If you think that your NVIDIA graphic card is not recognized, please report "
    "it.\n");
const QString generationLine = QStringLiteral(
    "\tYour graphic card is not recognized. You need at least a NVIDIA GeForce 7 series. If you think that your "
    "graphic card is more recent than that, please report it.\n");
const QString systemLine = QStringLiteral(
    "\tUnshader will only run on Windows 7 and greater. If your Windows version meets this requirement and is not "
    "properly detected, please report it.\n");
const QString memoryLine = QStringLiteral(
    "\tUnshader will only run on graphics card with at least 2GB of VRAM. If your graphics card meets this "
    "requirement and is not properly detected, please report it.\n");
const QString head = QStringLiteral("Minimum requirements for the Unshader to run are not met:\n");
const QString tail = QStringLiteral("Unshader will not be available.");

constexpr std::uint64_t gigabyte = std::uint64_t(1) << 30;

} // namespace

TEST(UnshaderRequirements, RendererTextsGiveTheirGenerations)
{
    // Letter case doesn't matter ("geforce gtx 1080" gives 5), nor does text after the model
    // ("Quadro T2000/PCIe/SSE2" gives 7). An extra digit is tolerated as well: "GeForce GTX 10800"
    // gives 5 like the 1080. A GTX name can share a generation with RTX cards, as the 1660 does
    // with 7. Zero stands for a card that is not recognised.
    const struct {
        const char* renderer;
        int generation;
    } cases[] = {
        {"GeForce GTX 780", 3},       {"GeForce GTX 980M", 4},   {"GeForce GTX 1080 Ti", 5},
        {"Quadro P4000", 5},          {"Quadro GV100", 6},       {"GeForce RTX 2080", 7},
        {"Quadro RTX 6000", 7},       {"GeForce 6800", 0},       {"geforce gtx 1080", 5},
        {"NVIDIA Titan z", 3},        {"GeForce GTX 10800", 5},  {"Quadro K5000", 3},
        {"GeForce GTX 1660 SUPER", 7}, {"NVIDIA TITAN V", 6},     {"Quadro M6000", 4},
        {"GeForce 920", 4},           {"Quadro T2000/PCIe/SSE2", 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nvidiaGpuGeneration(1, QString::fromLatin1(c.renderer)), c.generation) << c.renderer;
    // Another vendor's card has no generation, whatever its text.
    EXPECT_EQ(nvidiaGpuGeneration(2, QStringLiteral("GeForce GTX 1080")), 0);
}

TEST(UnshaderRequirements, KernelVersionsGiveTheirLevels)
{
    // Levels rise with the version, from 1 to 6. A version that isn't known gives 0, even one that
    // is numerically higher, such as "11.0", and so does an empty text.
    const struct {
        const char* kernel;
        int level;
    } cases[] = {{"5.1.2600", 1}, {"6.0.6002", 2}, {"6.1.7601", 3}, {"6.2.9200", 4},
                 {"6.3.9600", 5}, {"10.0.17763", 6}, {"11.0", 0},     {"", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(windowsVersionLevel(QString::fromLatin1(c.kernel)), c.level) << c.kernel;
}

TEST(UnshaderRequirements, OneMessageListsEveryFailedRequirementInOrder)
{
    // A card of another vendor gets the card line alone, and an old card of the right vendor the
    // generation line alone, never both. Level 2 (6.0) fails the system check and level 3 (6.1)
    // passes; the unknown "11.0" has level 0 and fails too. The memory limit is inclusive:
    // 2147483648 bytes pass, one byte less doesn't.
    const struct {
        const char* what;
        UnshaderRequirementFacts facts;
        QString lines; // empty: met
    } cases[] = {
        {"a known card", adapterFacts(1, "GeForce GTX 1080", "10.0.17763", 8 * gigabyte), QString()},
        {"AMD with 1 GB", adapterFacts(2, "AMD Radeon RX 580", "10.0.17763", gigabyte), cardLine + memoryLine},
        {"AMD, old system, 1 GB", adapterFacts(2, "Radeon", "6.0.6002", gigabyte),
         cardLine + systemLine + memoryLine},
        {"old NVIDIA card", adapterFacts(1, "GeForce 6800", "6.1.7601", 4 * gigabyte), generationLine},
        {"just below 2 GB", adapterFacts(1, "Quadro P4000", "6.1", 2 * gigabyte - 1), memoryLine},
        {"exactly 2 GB", adapterFacts(1, "Quadro P4000", "6.1", 2 * gigabyte), QString()},
        {"unknown kernel", adapterFacts(1, "Quadro P4000", "11.0", 2 * gigabyte), systemLine},
        {"no GL context", adapterFacts(0, "", "10.0", 0), cardLine + memoryLine},
        {"the compute device with 16 GB", computeDeviceFacts(16 * gigabyte), QString()},
        {"the compute device with 1 GB", computeDeviceFacts(gigabyte), memoryLine},
    };
    for (const auto& c : cases) {
        const UnshaderRequirementCheck check = checkUnshaderRequirements(c.facts);
        EXPECT_EQ(check.met, c.lines.isEmpty()) << c.what;
        // The whole text is compared, so the order of the lines counts. When everything is met the
        // message must be empty, without head or tail.
        EXPECT_EQ(check.message, c.lines.isEmpty() ? QString() : head + c.lines + tail) << c.what;
    }
}

TEST(UnshaderRequirements, MemTotalIsReadFromTheMemoryInformation)
{
    // The figure is in units of 1024 bytes. 16318000 * 1024 is 16709632000, too large for 32 bits,
    // so the factor is widened before multiplying.
    EXPECT_EQ(memTotalBytes(QStringLiteral("MemTotal:       16318000 kB\nMemFree:  1000 kB\n")),
              std::uint64_t(16318000) * 1024);
    // The entry is found by its name, not by its position: here it stands on the second line.
    EXPECT_EQ(memTotalBytes(QStringLiteral("MemFree:  1000 kB\nMemTotal: 2048 kB\n")), 2048u * 1024u);
    // Without the entry the result is 0, an amount that fails the memory requirement.
    EXPECT_EQ(memTotalBytes(QStringLiteral("MemFree:  1000 kB\n")), 0u);
    EXPECT_EQ(memTotalBytes(QString()), 0u);
    // This machine's facts come from the real file.
    EXPECT_GT(currentUnshaderFacts().videoMemoryBytes, gigabyte);
}
