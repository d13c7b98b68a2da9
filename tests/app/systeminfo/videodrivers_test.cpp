// Video driver records read from a settings tree laid out like the adapter
// registry, the rules that make them, and their driver dictionaries.
#include "systeminfo/VideoDrivers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Tevqt::SystemInfo;

// Checks the driver code at three levels: the text rules on their own, then a settings tree built
// by hand and carried through to dictionaries, then the machine the test runs on. In the middle
// test the records read from the tree are the input of gpuDrivers, so a wrong record count or
// order also upsets the driver checks after it.
TEST(VideoDrivers, TheRulesOfARecord)
{
    struct VendorCase {
        const char* description;
        Vendor vendor;
    };
    const VendorCase vendors[] = {
        {"NVIDIA GeForce RTX 3080", NvidiaVendor},
        {"GeForce GTX 1080", NvidiaVendor},
        {"AMD Radeon RX 6800", AmdVendor},
        {"Radeon RX 580 Series", NoVendor},
        {"Intel(R) Corporation HD Graphics", AmdVendor},
        {"NVIDIA Corporation", NvidiaVendor},
        {"Intel(R) UHD Graphics 630", IntelVendor},
        {"", NoVendor},
    };
    // All rows share one assertion, so the description is streamed to show which row failed.
    for (const VendorCase& c : vendors)
        EXPECT_EQ(vendorFromDescription(c.description), c.vendor) << c.description;
    EXPECT_EQ(vendorManufacturer(NvidiaVendor), "nvidia");
    EXPECT_EQ(vendorManufacturer(AmdVendor), "ati");
    EXPECT_EQ(vendorManufacturer(IntelVendor), "intel");
    EXPECT_EQ(vendorManufacturer(NoVendor), "");

    // Input is day-month-year and output year-month-day. "12-24-2019" would need a month 24, so it
    // gives an empty string, as empty input does.
    EXPECT_EQ(driverDate("24-12-2019"), "2019-12-24");
    EXPECT_EQ(driverDate("12-24-2019"), "");
    EXPECT_EQ(driverDate(""), "");

    EXPECT_EQ(latestNumberedGroup({QStringLiteral("0000"), QStringLiteral("0001"), QStringLiteral("Settings")}),
              QStringLiteral("0001"));
    // "2" and "0002" are the same number. The one listed first is expected, spelled as it was
    // given.
    EXPECT_EQ(latestNumberedGroup({QStringLiteral("2"), QStringLiteral("0002"), QStringLiteral("1")}),
              QStringLiteral("2"));
    EXPECT_TRUE(latestNumberedGroup({QStringLiteral("Video"), QStringLiteral("Settings")}).isEmpty());
}

TEST(VideoDrivers, RecordsOfAnAdapterTree)
{
    // Declared before the settings objects, so it is destroyed after them and its folder still
    // exists when they write their files.
    QTemporaryDir folder;
    QSettings system(folder.filePath(QStringLiteral("system.ini")), QSettings::IniFormat);
    const QString video = QStringLiteral("CurrentControlSet/Control/Video/");
    // Adapter A has two numbered groups, and only the higher, 0001, may supply values. "old" and
    // "settings" must not show up in any record.
    system.setValue(video + QStringLiteral("A/0000/DriverDesc"), QStringLiteral("old"));
    system.setValue(video + QStringLiteral("A/0001/DriverDesc"), QStringLiteral("NVIDIA GeForce GTX 1080"));
    system.setValue(video + QStringLiteral("A/0001/DriverDate"), QStringLiteral("24-12-2019"));
    system.setValue(video + QStringLiteral("A/0001/DriverVersion"), QStringLiteral("26.21.14.4122"));
    // One level too deep: only keys directly in the numbered group count, so releaseVersion stays
    // empty below.
    system.setValue(video + QStringLiteral("A/0001/Sub/ReleaseVersion"), QStringLiteral("not this one"));
    system.setValue(video + QStringLiteral("A/Settings/DriverDesc"), QStringLiteral("settings"));
    system.setValue(video + QStringLiteral("B/Video/Service"), QStringLiteral("no numbered group"));
    system.setValue(video + QStringLiteral("C/0000/DriverDate"), QStringLiteral("12-24-2019"));
    system.setValue(video + QStringLiteral("D/0000/DriverDesc"), QStringLiteral("Intel(R) UHD Graphics"));
    system.setValue(video + QStringLiteral("D/0000/ReleaseVersion"), QStringLiteral("100.9126"));
    system.sync();

    const std::vector<VideoDriverRecord> records = videoDriverRecords(system);
    // A, C and D each give a record, in that order. B has no numbered group and gives none, so
    // index 1 is C and index 2 is D.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].description, "NVIDIA GeForce GTX 1080");
    EXPECT_EQ(records[0].date, "2019-12-24");
    EXPECT_EQ(records[0].version, "26.21.14.4122");
    EXPECT_EQ(records[0].releaseVersion, "");
    EXPECT_EQ(records[0].vendor, NvidiaVendor);
    // A date that does not parse, nothing else.
    EXPECT_EQ(records[1].date, "");
    EXPECT_EQ(records[1].vendor, NoVendor);
    EXPECT_EQ(records[2].vendor, IntelVendor);
    EXPECT_EQ(records[2].releaseVersion, "100.9126");
    // The walk leaves the tree as it found it.
    EXPECT_EQ(system.group(), QString());

    const auto drivers = gpuDrivers(records);
    // C's record has no vendor and yields no driver, which makes D's driver index 1.
    ASSERT_EQ(drivers.size(), 2u);
    EXPECT_EQ(drivers[0]->name(), "driver");
    EXPECT_EQ(drivers[0]->variable("manufacturer").value, "nvidia");
    EXPECT_EQ(drivers[0]->variable("date").value, "2019-12-24");
    EXPECT_EQ(drivers[0]->variable("version").value, "26.21.14.4122");
    // An empty field is left out of the dictionary, not stored as an empty value.
    EXPECT_FALSE(drivers[0]->hasVariable("releaseVersion"));
    EXPECT_EQ(drivers[1]->variable("manufacturer").value, "intel");

    // An empty record with a known vendor keeps only the manufacturer.
    VideoDriverRecord onlyVendor;
    onlyVendor.vendor = AmdVendor;
    const auto amd = gpuDrivers({onlyVendor});
    ASSERT_EQ(amd.size(), 1u);
    EXPECT_EQ(amd[0]->variables().size(), 1u);
    EXPECT_EQ(amd[0]->variable("manufacturer").value, "ati");

    // No such file was written, so this reads as a tree without adapters.
    QSettings empty(folder.filePath(QStringLiteral("empty.ini")), QSettings::IniFormat);
    EXPECT_TRUE(videoDriverRecords(empty).empty());
}

TEST(VideoDrivers, ThisMachinesDriversAndVideoMemoryNeverFail)
{
    const std::vector<VideoDriverRecord> records = videoDriverRecords();
    // The hardware is unknown, so only a bound holds: records without a known vendor drop out, and
    // 0 of 0 passes.
    EXPECT_LE(gpuDrivers().size(), records.size());
    const std::uint64_t memory = dedicatedVideoMemory();
    // Zero is accepted as no figure. Anything else must reach 1048576, so a result of 8192 would
    // fail.
    EXPECT_TRUE(memory == 0 || memory >= (std::uint64_t(1) << 20));
}
