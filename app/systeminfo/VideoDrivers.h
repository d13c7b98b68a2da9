// The installed video drivers, one record per adapter, offered as the
// "driver" dictionaries of the news library, and the dedicated video memory
// of the default adapter. On this platform the records come from the drm
// adapters; the reading of a Windows-style adapter registry is kept for any
// QSettings laid out like it. Calling thread; no state kept.
#pragma once

#include "news/NewsDictionary.h"

#include <QSettings>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tevqt::SystemInfo {

enum Vendor : std::int32_t { NoVendor = 0, NvidiaVendor = 1, AmdVendor = 2, IntelVendor = 3 };

struct VideoDriverRecord {
    Vendor vendor = NoVendor;
    // "yyyy-MM-dd" or empty.
    std::string date;
    std::string description;
    std::string version;
    std::string releaseVersion;
};

// The "manufacturer" texts of the vendors ("" for none).
const std::string& vendorManufacturer(Vendor vendor);
// From the driver description, lower-cased: "nvidia" or "geforce", else
// "amd" or "ati", else "intel".
Vendor vendorFromDescription(const std::string& description);
// A "dd-MM-yyyy" registry date as "yyyy-MM-dd"; empty when it does not parse.
std::string driverDate(const std::string& registryDate);
// The child group with the greatest decimal name (the first of equals);
// empty when none is a number.
QString latestNumberedGroup(const QStringList& groups);
// The value named exactly `name` in the current group, as text; empty when absent.
std::string registryString(QSettings& settings, const QString& name);

std::vector<VideoDriverRecord> videoDriverRecords();
// The records of a settings tree holding "CurrentControlSet/Control/Video".
std::vector<VideoDriverRecord> videoDriverRecords(QSettings& system);
std::vector<std::shared_ptr<Tevqt::News::DriverInfo>> gpuDrivers();
std::vector<std::shared_ptr<Tevqt::News::DriverInfo>> gpuDrivers(const std::vector<VideoDriverRecord>& records);
std::uint64_t dedicatedVideoMemory();

} // namespace Tevqt::SystemInfo
