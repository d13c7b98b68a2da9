// The records of the system report and its rules: the start-up report on a
// real OpenGL context into a real log file, the driver check, the matching of
// the OpenGL strings with the adapters, adapters from a drm folder, and the
// memory, swap and video memory texts.
#include "systeminfo/GpuAdapters.h"
#include "systeminfo/RuntimeInfo.h"
#include "systeminfo/SystemInfo.h"
#include "systeminfo/SystemInfoLogger.h"

#include "core/BaseUtils.h"
#include "core/logging/Log.h"

#include "support/LogCapture.h"
#include "support/QtGlContext.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QOpenGLContext>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/sysinfo.h>

using namespace Tev::RuntimeInfo;

namespace {

// Checks how facts about the software, the system, the GPU and the memory become records, texts
// and log lines. The report test asks a GPU record before, during and after an OpenGL context,
// sends the report to a log file and reads that file back to compare it with the kernel's figures.
// The rule tests need no context: they give made-up versions, strings, folders and page file
// entries to the functions and compare the results. The helpers here read the log back, pack
// version numbers and write the made-up folder's files; a log that can't be opened reads as no
// lines, so the line checks then fail.
QStringList fileLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The whole line has to match, so even a time stamp in front of the text would make the check
// fail.
bool hasLine(const QStringList& lines, const QString& line)
{
    return lines.contains(line);
}

std::uint64_t version(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d)
{
    // The casts come before the shifts because a 16-bit value would be promoted to int, which is
    // too narrow for a shift by 32 or 48.
    return (std::uint64_t(a) << 48) | (std::uint64_t(b) << 32) | (std::uint64_t(c) << 16) | d;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // Opening a file for writing doesn't create its folders, so they are made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// The process keeps its GPU record from the first call with a context on, so
// the rule of the record is read on a record of the test's own, asked for
// first without a context.
TEST(RuntimeInfoReport, TheStartUpReportGoesToTheLogFile)
{
    // With a context already current, the first answer would be a filled record and the check of
    // the placeholders would prove nothing.
    ASSERT_EQ(QOpenGLContext::currentContext(), nullptr);
    GpuRecord record;
    // Asked without a context, the record gives placeholders. The real strings it gives further
    // down show that this first answer was not kept.
    const GpuInfo before = record.info();
    EXPECT_EQ(before.glVendor, QStringLiteral("Unknown"));
    EXPECT_EQ(before.glRenderer, QStringLiteral("Unknown"));
    EXPECT_EQ(before.videoMemoryText, QStringLiteral("Unknown"));
    EXPECT_EQ(before.vendor, Unknown);
    EXPECT_EQ(before.videoMemory, 0u);
    GpuInfo made;

    QTemporaryDir folder;
    const QString logPath = folder.filePath(QStringLiteral("log.txt"));
    // The logger is shared by the whole process, so its state is saved here and put back after the
    // report; otherwise later tests would start with the binding made below.
    const Tev::Logger saved = runtimeInfoLogger();
    Tev::Core::Log::bindLogger(runtimeInfoLogger(), QStringLiteral("RuntimeInfo"));
    {
        // The sink lives only in this block, so it is gone before the file is read back.
        Tev::Core::Log::ScopedPushLogDelegate sink(
            Tev::Core::Log::AbstractDelegateSPtr(new Tev::Core::Log::LogToFileDelegate(logPath)));
        Tev::Test::QtGlContext context;
        ASSERT_EQ(context.error(), "");
        made = record.info();
        logSoftwareInfo();
        logOsInfo();
        // Takes no record and reports the process's own, while made comes from the test's record.
        // The checks below compare the two.
        logGpuInfo();
        Tevqt::SystemInfo::logSystemInformation(runtimeInfoLogger());
        context.doneCurrent();
    }
    runtimeInfoLogger() = saved;

    const QStringList lines = fileLines(logPath);
    const auto line = [](const QString& text) { return QStringLiteral("[INFO][RuntimeInfo] ") + text; };
    // These expected texts are fixed, so a change of the software's version or build number has to
    // be followed here. The first check prints the whole log when it fails.
    EXPECT_TRUE(hasLine(lines, line(QStringLiteral("softwareVersion: 2.1.0")))) << lines.join('\n').toStdString();
    EXPECT_TRUE(hasLine(lines, line(QStringLiteral("softwareVersionName: Sorbex Crucivel-2.1.0-rc.2"))));
    EXPECT_TRUE(hasLine(lines, line(QStringLiteral("buildNumber: 36"))));

    QString osLine;
    // Only part of this line is known beforehand, so it is found by its prefix. If no line has
    // that prefix, osLine stays empty and the check below fails.
    for (const QString& text : lines) {
        if (text.startsWith(line(QStringLiteral("osVersion: "))))
            osLine = text;
    }
    EXPECT_TRUE(osLine.contains(QLatin1String("Debian GNU/Linux 12"))) << osLine.toStdString();

    struct sysinfo kernel {};
    ASSERT_EQ(sysinfo(&kernel), 0);
    // The kernel counts memory in units of mem_unit bytes, so totalram alone is not a byte count.
    // The cast makes the product 64 bits wide.
    const std::uint64_t ram = std::uint64_t(kernel.totalram) * kernel.mem_unit;
    const std::uint64_t swap = std::uint64_t(kernel.totalswap) * kernel.mem_unit;
    // Shifting by 20 gives whole MB, rounded down: one byte less than 8192 MB is shown as 8191 MB.
    EXPECT_TRUE(hasLine(lines, line(QStringLiteral("ram: %1 MB").arg(ram >> 20))));
    // A machine without swap gets words instead of 0 MB, so the expected line is chosen by the
    // kernel's figure.
    EXPECT_TRUE(hasLine(lines, line(swap == 0 ? QStringLiteral("swap: RAM swap disabled")
                                              : QStringLiteral("swap: %1 MB").arg(swap >> 20))));

    // Both records were made from the context and are kept without it.
    const GpuInfo kept = record.info();
    EXPECT_TRUE(made.glVendor.contains(QLatin1String("Mesa"))) << made.glVendor.toStdString();
    EXPECT_EQ(kept.glVendor, made.glVendor);
    EXPECT_EQ(kept.glRenderer, made.glRenderer);
    EXPECT_EQ(kept.glVersion, made.glVersion);
    const GpuInfo after = gpuInfo();
    EXPECT_EQ(after.glVersion, made.glVersion);
    EXPECT_TRUE(after.glVendor.contains(QLatin1String("Mesa"))) << after.glVendor.toStdString();
    // The test counts on Mesa's software renderer. That is why the vendor is Unknown and the video
    // memory 0 although a context was there.
    EXPECT_TRUE(after.glRenderer.contains(QLatin1String("llvmpipe"))) << after.glRenderer.toStdString();
    EXPECT_EQ(after.vendor, Unknown);
    EXPECT_EQ(after.videoMemory, 0u);
    // The amount is 0 as it was before the context, but the text was Unknown then. The text thus
    // tells a record not yet made from one whose context gave no amount.
    EXPECT_EQ(after.videoMemoryText, QStringLiteral("0 MB"));
    EXPECT_TRUE(hasLine(lines, line(QStringLiteral("glVendor: ") + after.glVendor)));
    EXPECT_TRUE(hasLine(lines, line(QStringLiteral("glRenderer: ") + after.glRenderer)));
    EXPECT_TRUE(hasLine(lines, line(QStringLiteral("glVersion: ") + after.glVersion)));
    EXPECT_TRUE(hasLine(lines, line(QStringLiteral("vram: 0 MB"))));

    EXPECT_TRUE(hasLine(lines, line(QStringLiteral("%1 mounted volume(s) available.").arg(Tevqt::SystemInfo::mountedVolumes().size()))));
    // A screen line goes on with a colon when the screen has no name and with the name in brackets
    // when it has one, so the pattern accepts both.
    EXPECT_FALSE(lines.filter(QRegularExpression(QStringLiteral("^\\[INFO\\]\\[RuntimeInfo\\] Screen 0(: | \\()"))).isEmpty());
}

// The vendor id and the description choose the minimum driver, and the packed version is then held
// against it. Rows just below, at and above a minimum pin down the comparison.
TEST(RuntimeInfoRules, TheDriverCheckOfEachVendor)
{
    struct Case {
        const char* description;
        std::uint32_t vendorId;
        std::uint64_t driver;
        bool supported;
        const char* minimumName;
        const char* minimumVersion;
        // Stays false for an unsupported vendor, which has no minimum to fall below.
        bool outdated;
    };
    // The version 24.21.14.1170 is outdated for the Quadro, which needs 1181 at the end, but not
    // for the GeForce, which needs 1163. 24.21.13.9999 is outdated although 9999 is above 1163,
    // because 13 against 14 decides first. For Intel only the last part counts: 1.0.0.4835 passes
    // while 21.20.16.4590 does not.
    const Case cases[] = {
        {"NVIDIA Quadro P4000", 0x10DE, version(24, 21, 14, 1170), true, "411.81 WHQL", "24.21.14.1181", true},
        {"NVIDIA GeForce GTX 1080", 0x10DE, version(24, 21, 14, 1170), true, "411.63 WHQL", "24.21.14.1163", false},
        {"NVIDIA GeForce GTX 1080", 0x10DE, version(25, 0, 0, 0), true, "411.63 WHQL", "24.21.14.1163", false},
        {"NVIDIA GeForce GTX 1080", 0x10DE, version(24, 21, 13, 9999), true, "411.63 WHQL", "24.21.14.1163", true},
        {"AMD Radeon Pro WX 7100", 0x1002, version(22, 19, 640, 1), true, "17.Q4", "22.19.640.2", true},
        {"AMD Radeon PRO W6800", 0x1002, version(22, 19, 640, 1), true, "17.12.1", "23.20.15002.11", true},
        {"AMD Radeon PRO W6800", 0x1002, version(23, 20, 15002, 11), true, "17.12.1", "23.20.15002.11", false},
        {"Intel UHD Graphics 630", 0x8086, version(25, 20, 100, 6444), true, "15.33", "0.0.0.4835", false},
        {"Intel HD Graphics 4600", 0x8086, version(21, 20, 16, 4590), true, "15.33", "0.0.0.4835", true},
        {"Intel HD Graphics 4600", 0x8086, version(1, 0, 0, 4835), true, "15.33", "0.0.0.4835", false},
        {"Microsoft Basic Render Driver", 0x1414, version(10, 0, 19041, 1), false, "", "", false},
    };
    for (const Case& c : cases) {
        // The device id is the same in each row, so the differing minimums can't come from it.
        const GpuAdapter adapter = makeGpuAdapter(QString::fromLatin1(c.description), c.vendorId, 0x1B80, c.driver);
        SCOPED_TRACE(c.description + std::string(" ") + adapter.driverVersion.toStdString());
        EXPECT_EQ(adapter.supported, c.supported);
        EXPECT_EQ(adapter.minimumDriverName, QString::fromLatin1(c.minimumName));
        EXPECT_EQ(adapter.minimumDriverVersion, QString::fromLatin1(c.minimumVersion));
        EXPECT_EQ(adapter.outdated, c.outdated);
    }
    // Each 32-bit half holds two parts of 16 bits: 0x0018 is 24, 0x0015 is 21, 0x000E is 14 and
    // 0x049A is 1178.
    EXPECT_EQ(driverVersionText(0x00180015, 0x000E049A), QStringLiteral("24.21.14.1178"));
    EXPECT_EQ(makeGpuAdapter(QString(), 0x10DE, 0, version(24, 21, 14, 1170)).driverVersion, QStringLiteral("24.21.14.1170"));
}

TEST(RuntimeInfoRules, TheOpenGlStringsPickTheirAdapter)
{
    GpuInfo info;
    info.glVendor = QStringLiteral("NVIDIA Corporation");
    info.glRenderer = QStringLiteral("GeForce GTX 1080/PCIe/SSE2");
    info.vendor = gpuVendorFromGlVendor(info.glVendor);
    ASSERT_EQ(info.vendor, NVIDIA);
    const QList<GpuAdapter> adapters{
        makeGpuAdapter(QStringLiteral("Intel UHD Graphics 630"), 0x8086, 1, 0),
        makeGpuAdapter(QStringLiteral("NVIDIA GeForce GTX 1060"), 0x10DE, 2, 0),
        makeGpuAdapter(QStringLiteral("NVIDIA GeForce GTX 1080"), 0x10DE, 3, 0),
        makeGpuAdapter(QStringLiteral("NVIDIA  GeForce  GTX 1080 Ti"), 0x10DE, 4, 0),
    };
    // The Intel adapter is passed over for its vendor and the 1060 lacks the renderer's 1080. The
    // Ti model has that number too, but it comes later and does not displace the earlier match.
    EXPECT_EQ(findGlAdapter(info, adapters), 2);

    // The first adapter of the vendor wins even without a common word.
    info.glRenderer = QStringLiteral("Quadro");
    info.glVendor = QStringLiteral("NVIDIA");
    EXPECT_EQ(findGlAdapter(info, {makeGpuAdapter(QStringLiteral("x"), 0x10DE, 1, 0),
                                   makeGpuAdapter(QStringLiteral("y"), 0x10DE, 2, 0)}),
              0);
    // A laptop whose context runs on the Intel adapter.
    info.glVendor = QStringLiteral("Intel");
    info.glRenderer = QStringLiteral("Mesa Intel(R) UHD Graphics 630 (CFL GT2)");
    info.vendor = gpuVendorFromGlVendor(info.glVendor);
    EXPECT_EQ(findGlAdapter(info, adapters), 0);
    // The strings still name Intel, yet no adapter is found: the vendor field decides which
    // adapters are considered, and -1 means none.
    info.vendor = Unknown;
    EXPECT_EQ(findGlAdapter(info, adapters), -1);
    EXPECT_EQ(findGlAdapter(info, {}), -1);

    // The vendor texts are matched by case and by the forms known to the function: ATI counts as
    // AMD, Intel may be followed by more words, and nvidia in small letters is not recognised.
    EXPECT_EQ(gpuVendorFromGlVendor(QStringLiteral("Advanced Micro Devices, Inc.")), Unknown);
    EXPECT_EQ(gpuVendorFromGlVendor(QStringLiteral("ATI Technologies Inc.")), AMD);
    EXPECT_EQ(gpuVendorFromGlVendor(QStringLiteral("AMD")), AMD);
    EXPECT_EQ(gpuVendorFromGlVendor(QStringLiteral("Intel Open Source Technology Center")), Intel);
    EXPECT_EQ(gpuVendorFromGlVendor(QStringLiteral("Mesa")), Unknown);
    EXPECT_EQ(gpuVendorFromGlVendor(QStringLiteral("nvidia")), Unknown);
}

TEST(RuntimeInfoRules, AdaptersOfADrmFolder)
{
    QTemporaryDir drm;
    // Builds one entry of the folder. An empty text means that the file is left out, so an entry
    // can lack either id and still have its device folder.
    const auto card = [&drm](const QString& name, const QByteArray& vendor, const QByteArray& device) {
        if (!vendor.isEmpty())
            writeFile(drm.filePath(name + QStringLiteral("/device/vendor")), vendor);
        if (!device.isEmpty())
            writeFile(drm.filePath(name + QStringLiteral("/device/device")), device);
        QDir().mkpath(drm.filePath(name + QStringLiteral("/device")));
    };
    // Made before card1 but expected after it, so the result has to be ordered by name or number
    // and not by creation.
    card(QStringLiteral("card10"), "0x8086\n", "0x3e92\n");
    card(QStringLiteral("card1"), "0x1002\n", "0x73bf\n");
    // This entry and the next have complete ids, so only their names can keep them out of the
    // list.
    card(QStringLiteral("card0-HDMI-A-1"), "0x10de\n", "0x1b80\n");
    card(QStringLiteral("renderD128"), "0x10de\n", "0x1b80\n");
    // Having no vendor file and having a vendor text that is no number both drop an entry, which
    // leaves two of the six.
    card(QStringLiteral("card2"), "", "0x1234\n");
    card(QStringLiteral("card3"), "garbage", "");
    // The driver's name is the last part of the link's target and follows the vendor's in the
    // description. card10 has no such link, so it is plain Intel below. The link needs the device
    // folder that card() has made.
    QDir().mkpath(drm.filePath(QStringLiteral("drivers/amdgpu")));
    ASSERT_TRUE(QFile::link(drm.filePath(QStringLiteral("drivers/amdgpu")), drm.filePath(QStringLiteral("card1/device/driver"))));
    writeFile(drm.filePath(QStringLiteral("card1/device/mem_info_vram_total")), "17163091968\n");

    QList<GpuAdapter> adapters;
    listGpuAdapters(adapters, drm.path());
    ASSERT_EQ(adapters.size(), 2);
    EXPECT_EQ(adapters[0].description, QStringLiteral("AMD amdgpu"));
    EXPECT_EQ(adapters[0].vendorId, 0x1002u);
    EXPECT_EQ(adapters[0].deviceId, 0x73BFu);
    EXPECT_TRUE(adapters[0].supported);
    // The driver's number is not known here, so it is never called outdated.
    EXPECT_FALSE(adapters[0].outdated);
    EXPECT_EQ(adapters[1].description, QStringLiteral("Intel"));
    EXPECT_EQ(adapters[1].deviceId, 0x3E92u);

    QList<GpuAdapter> none;
    // A missing folder is no error; the list just stays empty.
    listGpuAdapters(none, drm.filePath(QStringLiteral("missing")));
    EXPECT_TRUE(none.isEmpty());
}

TEST(RuntimeInfoRules, TheAdapterReport)
{
    Tev::Test::LogCapture log(runtimeInfoLogger());
    logGpuAdapters({makeGpuAdapter(QStringLiteral("NVIDIA GeForce GTX 1080"), 0x10DE, 0x1B80, version(24, 21, 14, 1170)),
                    makeGpuAdapter(QStringLiteral("Basic"), 0x1414, 0x8C, 0)});
    // A supported adapter takes nine lines. An unsupported one stops after driver-supported, since
    // it has no minimum to report. The ids are padded to four hex digits, so 0x8C appears as
    // 0x008c.
    const std::vector<std::string> expected{"Number of detected GPU devices: 2",
                                            "Device[0] driver-desc: NVIDIA GeForce GTX 1080",
                                            "Device[0] driver-vendorid: 0x10de",
                                            "Device[0] driver-deviceid: 0x1b80",
                                            "Device[0] driver-version: 24.21.14.1170",
                                            "Device[0] driver-supported: 1",
                                            "Device[0] driver-minversion: 24.21.14.1163",
                                            "Device[0] driver-minname: 411.63 WHQL",
                                            "Device[0] driver-minurl: ",
                                            "Device[0] driver-outdated: 0",
                                            "Device[1] driver-desc: Basic",
                                            "Device[1] driver-vendorid: 0x1414",
                                            "Device[1] driver-deviceid: 0x008c",
                                            "Device[1] driver-version: 0.0.0.0",
                                            "Device[1] driver-supported: 0"};
    EXPECT_EQ(log.messages(), expected);
}

TEST(RuntimeInfoRules, MemorySwapAndVideoMemoryTexts)
{
    EXPECT_EQ(videoMemoryText(8589934592ull), QStringLiteral("8192 MB"));
    EXPECT_EQ(QString::number(8589934592ull >> 20), QStringLiteral("8192"));
    EXPECT_EQ(videoMemoryText(0), QStringLiteral("0 MB"));
    EXPECT_EQ(physicalMemoryText(0), QStringLiteral("Couldn't determine the RAM amount"));
    EXPECT_EQ(physicalMemoryText(16ull << 30), QStringLiteral("16384 MB"));
    // Zero has a meaning of its own for each text: 0 MB of video memory, a RAM amount that
    // couldn't be determined, and swap that is disabled. For the page file, -1 means that no limit
    // is set.
    EXPECT_EQ(pagingFileText(0), QStringLiteral("RAM swap disabled"));
    EXPECT_EQ(pagingFileText(-1), QStringLiteral("Not bounded"));

    struct Case {
        QStringList entries;
        std::int64_t size;
    };
    // An entry is a path, a first size and a largest size in MB, and the largest sizes are added:
    // 4096 and 1024 give 5120. An entry with no sizes or with 0 0 gives -1, but only if no other
    // entry has a size. A path with a space or a size that is no number makes an entry count for
    // nothing, while tabs and repeated spaces between the parts do no harm.
    const Case cases[] = {
        {{}, 0},
        {{QStringLiteral("?:\\pagefile.sys")}, -1},
        {{QStringLiteral("C:\\pagefile.sys 0 0")}, -1},
        {{QStringLiteral("C:\\pagefile.sys 2048 4096"), QStringLiteral("D:\\pagefile.sys 1024 1024")}, 5120ll << 20},
        {{QStringLiteral("C:\\page file.sys 2048 4096")}, 0},
        {{QStringLiteral("C:\\pagefile.sys 2048 lots"), QStringLiteral("D:\\pagefile.sys\t1024   1024")}, 1024ll << 20},
        {{QStringLiteral("?:\\pagefile.sys"), QStringLiteral("D:\\pagefile.sys 1 1")}, 1ll << 20},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pagingFileSizeFromEntries(c.entries), c.size) << c.entries.join('|').toStdString();
    EXPECT_EQ(pagingFileText(5120ll << 20), QStringLiteral("5120 MB"));

    // 6.4 and 10.0 share one name, so the major number alone doesn't decide it.
    EXPECT_EQ(windowsVersionName(6, 4), QStringLiteral("Windows 10"));
    EXPECT_EQ(windowsVersionName(6, 1), QStringLiteral("Windows 7"));
    EXPECT_EQ(windowsVersionName(10, 0), QStringLiteral("Windows 10"));
    EXPECT_EQ(windowsVersionName(5, 1), QStringLiteral("Windows - Unknown version"));

    EXPECT_EQ(osInfo().physicalMemory, totalPhysicalMemory());
    EXPECT_NE(cpuName(), QString());
    const auto process = processMemory();
    EXPECT_GT(process.second, 0u);
    // The text is either complete with 40 characters or absent; a shortened one fails.
    EXPECT_EQ(softwareInfo().sourcesVersion.size() == 40 || softwareInfo().sourcesVersion.isEmpty(), true);
}
