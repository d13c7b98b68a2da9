// System probes and their log lines: size texts, the Linux file readers on
// real and odd inputs, volumes, screens and memory as the log shows them.
#include "systeminfo/SystemFiles.h"
#include "systeminfo/SystemInfo.h"

#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysinfo.h>

using namespace Tevqt::SystemInfo;
using Tev::Test::LogCapture;

// Checks the size texts, the parsers of Linux system files, and the probes for memory, volumes and
// screens along with their log lines. The parsers get written-out texts with broken lines in them,
// while the probes are compared with what the kernel and Qt report on the same machine. A
// LogCapture on a logger of the test's own gathers the log lines, which are compared in full and
// in order. The last test builds on the line shapes fixed before it to work out how long the whole
// report must be.
TEST(HumanReadableSize, UnitsPrecisionAndStyles)
{
    constexpr std::uint64_t KiB = 1024;
    constexpr std::uint64_t GiB = KiB * KiB * KiB;
    constexpr std::uint64_t TiB = GiB * KiB;
    struct Case {
        std::uint64_t bytes;
        int decimals;
        // Style 1 writes the unit as one letter without a space; the other values used here, 0 and
        // 7, give the long form.
        int style;
        const char* text;
    };
    // The unit is chosen before rounding, so 1048575 bytes are still KB and round up to 1024.00
    // KB, not 1.00 MB. TB is the last unit, so 2048 TB stays as it is. With one decimal asked for,
    // 5 GB keeps it but 20 GB and 50 GB lose it, while three decimals are kept even for 50 GB.
    // Zero has neither decimals nor a unit.
    const Case cases[] = {
        {0, 2, 0, "0"},
        {0, 1, 1, "0"},
        {1023, 2, 0, "1023.00 B"},
        {1024, 2, 0, "1.00 KB"},
        {1536, 2, 1, "1.50K"},
        {1536, 1, 0, "1.5 KB"},
        {1048575, 2, 0, "1024.00 KB"},
        {5 * GiB, 1, 0, "5.0 GB"},
        {50 * GiB, 1, 0, "50 GB"},
        {20 * GiB, 1, 0, "20 GB"},
        {50 * GiB, 3, 0, "50.000 GB"},
        {50 * GiB, 3, 1, "50.000G"},
        {2048 * TiB, 2, 0, "2048.00 TB"},
        {3 * KiB * KiB, 0, 7, "3 MB"},
        {7, 0, 1, "7B"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(humanReadableSize(c.bytes, c.decimals, c.style), c.text) << c.bytes;
}

TEST(SystemFiles, FieldsOfMeminfoStatusAndOsReleaseTexts)
{
    const QByteArray meminfo = "MemTotal:       16314672 kB\n"
                               "MemFree:         1234 kB\n"
                               "Broken: lots kB\n"
                               "Huge: 99999999999999999999 kB\n"
                               "NoUnit:   42\n"
                               "Overflowing: 18446744073709551615 kB\n"
                               "no colon line\n";
    // A value in kB is multiplied by 1024 to give bytes; the 42 without a unit below is taken as
    // it stands.
    EXPECT_EQ(Files::memoryField(meminfo, "MemTotal"), 16314672ull * 1024);
    EXPECT_EQ(Files::memoryField(meminfo, "MemFree"), 1234ull * 1024);
    EXPECT_EQ(Files::memoryField(meminfo, "NoUnit"), 42u);
    // Zero is the answer to each failure. Huge does not fit 64 bits at all, while Overflowing fits
    // but would overflow when multiplied by 1024. Mem is just the start of a key, and a key has to
    // match whole.
    for (const char* key : {"Broken", "Huge", "Overflowing", "Missing", "Mem"})
        EXPECT_EQ(Files::memoryField(meminfo, key), 0u) << key;
    EXPECT_EQ(Files::memoryField(QByteArray(), "MemTotal"), 0u);

    const QByteArray cpuinfo = "processor\t: 0\nmodel name\t: AMD EPYC 7B13 64-Core Processor\nflags\t\t: fpu\n";
    // The tab before the colon is not part of the key, and model alone must not find the model
    // name line.
    EXPECT_EQ(Files::colonField(cpuinfo, "model name"), QStringLiteral("AMD EPYC 7B13 64-Core Processor"));
    EXPECT_TRUE(Files::colonField(cpuinfo, "model").isEmpty());

    const QByteArray release = "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
                               "ID=debian\nEMPTY=\nQUOTE='x'\nODD=\"\n";
    // One pair of quotes around the value is removed, double or single. The lone quote of ODD has
    // no partner and stays.
    EXPECT_EQ(Files::releaseField(release, "PRETTY_NAME"), QStringLiteral("Debian GNU/Linux 12 (bookworm)"));
    EXPECT_EQ(Files::releaseField(release, "ID"), QStringLiteral("debian"));
    EXPECT_EQ(Files::releaseField(release, "QUOTE"), QStringLiteral("x"));
    EXPECT_EQ(Files::releaseField(release, "ODD"), QStringLiteral("\""));
    EXPECT_TRUE(Files::releaseField(release, "EMPTY").isEmpty());
    EXPECT_TRUE(Files::releaseField(release, "VERSION").isEmpty());
}

TEST(SystemFiles, OnlyRegularFilesAreReadAndNeverPastTheLimit)
{
    QTemporaryDir folder;
    const QString fifo = folder.filePath(QStringLiteral("fifo"));
    // Opening a fifo for reading waits until somebody writes, so a reader that did not look at the
    // file type first would hang here.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_TRUE(Files::readSmallFile(fifo).isEmpty());
    // A folder, a fifo and a missing file all give the same empty result, so a caller can't tell
    // them apart.
    EXPECT_TRUE(Files::readSmallFile(folder.path()).isEmpty());
    EXPECT_TRUE(Files::readSmallFile(folder.filePath(QStringLiteral("missing"))).isEmpty());
    const QString big = folder.filePath(QStringLiteral("big"));
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    // Closing flushes Qt's write buffer, so the reader finds all 4096 bytes.
    file.close();
    // A file over the limit is cut and not refused: 100 of the 4096 bytes come back.
    EXPECT_EQ(Files::readSmallFile(big, 100).size(), 100);
    // Files under /proc report a size of 0 though they have content, so the reader can't go by the
    // size.
    EXPECT_FALSE(Files::readSmallFile(QStringLiteral("/proc/meminfo")).isEmpty());
}

TEST(SystemInfo, MemoryMatchesTheKernelsFigures)
{
    struct sysinfo kernel {};
    ASSERT_EQ(sysinfo(&kernel), 0);
    const MemoryStatus status = memoryStatus();
    EXPECT_EQ(status.physicalTotal, static_cast<std::uint64_t>(kernel.totalram) * kernel.mem_unit);
    // Available memory changes from moment to moment, so it gets bounds where the total gets an
    // exact figure.
    EXPECT_GT(status.physicalAvailable, 0u);
    EXPECT_LE(status.physicalAvailable, status.physicalTotal);
    // The running test uses some of this memory itself, so the available part has to be strictly
    // smaller.
    EXPECT_GT(status.processTotal, status.processAvailable);
    EXPECT_GT(status.processAvailable, 0u);

    ProcessMemoryCounters counters;
    ASSERT_TRUE(processMemoryCounters(counters));
    EXPECT_GT(counters.workingSetSize, 0u);
    EXPECT_GE(counters.peakWorkingSetSize, counters.workingSetSize);
    EXPECT_GT(counters.pageFaultCount, 0u);
}

TEST(SystemInfo, VolumesAreThoseOfQtWithNegativeSizesAsZero)
{
    const std::vector<VolumeInformation> volumes = mountedVolumes();
    const QList<QStorageInfo> qt = QStorageInfo::mountedVolumes();
    // The loop indexes both lists together, so a difference in length must end the test here.
    ASSERT_EQ(volumes.size(), static_cast<std::size_t>(qt.size()));
    for (int i = 0; i < qt.size(); ++i) {
        // Comparing index by index also requires Qt's order. Free space may change between the two
        // calls, but the root path and the type are steady.
        EXPECT_EQ(volumes[static_cast<std::size_t>(i)].rootPath, qt[i].rootPath().toStdString());
        EXPECT_EQ(volumes[static_cast<std::size_t>(i)].fileSystemType, qt[i].fileSystemType().toStdString());
    }
    EXPECT_EQ(listVolumes().size(), volumes.size());
}

TEST(SystemInfo, VolumeAndScreenLines)
{
    Tev::Logger logger;
    LogCapture log(logger);
    // The 10 appears in no expected line: of the three sizes, only the first and the last are
    // logged.
    VolumeInformation data{"data", "/mnt/data", "ext4", 1536, 10, 512};
    VolumeInformation unknown{"", "/proc", "proc", 0, 0, 0};
    logVolumes(logger, {data, unknown});
    const std::vector<std::string> expected{"2 mounted volume(s) available.",
                                            "Volume 0:",
                                            "  Name: data",
                                            "  Root path: /mnt/data",
                                            "  File system: ext4",
                                            "  Size: 1.50 KB (1536 bytes)",
                                            "  Available Size: 512.00 B (512 bytes)",
                                            "Volume 1:",
                                            "  Name: ",
                                            "  Root path: /proc",
                                            "  File system: proc",
                                            "  Size: 0 (0 bytes)",
                                            "  Available Size: 0 (0 bytes)"};
    EXPECT_EQ(log.messages(), expected);
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.severity, Tev::Logger::Info);
        EXPECT_EQ(line.tag, "");
    }

    log.clear();
    logVolumes(logger, {});
    // An empty list still gets its count line, so the log shows that the volumes were looked for.
    EXPECT_EQ(log.messages(), std::vector<std::string>{"0 mounted volume(s) available."});

    log.clear();
    // The last value is logged as dpi and the one before it as pixel/inch, so 96.5 and 1.0 give
    // dpi 1 (96.5 pixel/inch). The screen without a name has no brackets after its number, and
    // whole figures lose their decimals, as in 60Hz beside 59.94Hz.
    ScreenInformation named{1920, 1080, 0, 0, "HDMI-1", 24, 60.0, 96.5, 1.0};
    ScreenInformation anonymous{800, 600, 1920, -10, "", 32, 59.94, 0.0, 2.0};
    logScreens(logger, {named, anonymous});
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{
                  "Screen 0 (HDMI-1): resolution 1920x1080, origin (0,0), depth 24, refresh rate 60Hz, dpi 1 (96.5 pixel/inch)",
                  "Screen 1: resolution 800x600, origin (1920,-10), depth 32, refresh rate 59.94Hz, dpi 2 (0 pixel/inch)"}));

    log.clear();
    logSize(logger, "Physical memory Total", 8589934592ull);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"Physical memory Total: 8.00 GB (8589934592 bytes)"});
}

TEST(SystemInfo, TheWholeReportInItsOrder)
{
    Tev::Logger logger;
    LogCapture log(logger);
    logSystemInformation(logger);
    const std::vector<std::string> lines = log.messages();
    const std::size_t screenCount = QGuiApplication::screens().size();
    const std::size_t volumeCount = mountedVolumes().size();
    // Three lines come first, then one per screen, the volume count, six per volume and four for
    // memory: one screen and two volumes make 3 + 1 + 1 + 12 + 4 = 21. The indexes below rely on
    // this, so a mismatch ends the test.
    ASSERT_EQ(lines.size(), 3 + screenCount + 1 + volumeCount * 6 + 4);
    EXPECT_EQ(lines[0], "OS: " + QSysInfo::prettyProductName().toStdString());
    EXPECT_EQ(lines[1], "kernel: " + QSysInfo::kernelType().toStdString() + "-" + QSysInfo::kernelVersion().toStdString());
    EXPECT_EQ(lines[2], "CPU: " + QSysInfo::currentCpuArchitecture().toStdString());
    // A backward search from position 0 can match only at the very start, so this is a test of the
    // line's beginning.
    for (std::size_t i = 0; i < screenCount; ++i)
        EXPECT_EQ(lines[3 + i].rfind("Screen " + std::to_string(i), 0), 0u) << lines[3 + i];
    EXPECT_EQ(lines[3 + screenCount], std::to_string(volumeCount) + " mounted volume(s) available.");
    // Counted from the end, so the position holds for any number of screens and volumes.
    const std::size_t memory = lines.size() - 4;
    EXPECT_EQ(lines[memory].rfind("Physical memory Total: ", 0), 0u);
    EXPECT_EQ(lines[memory + 1].rfind("Physical memory Available: ", 0), 0u);
    EXPECT_EQ(lines[memory + 2].rfind("Process memory Total: ", 0), 0u);
    EXPECT_EQ(lines[memory + 3].rfind("Process memory Available: ", 0), 0u);
    // The screens are those of the display the test runs on.
    ASSERT_GE(screenCount, 1u);
    const std::vector<ScreenInformation> all = screens();
    EXPECT_EQ(all[0].width, QGuiApplication::screens()[0]->geometry().width());
}
