/*
 * Gathers driver records and turns them into dictionaries for the news library. Records come
 * either from the adapters that gpuAdapters() lists or from a settings tree walked group by group;
 * both routes derive the vendor from the description, and gpuDrivers() treats their records alike.
 * Only the settings route fills the date and the release version. The video memory is read
 * separately, from a small file in an adapter's device directory.
 */
#include "systeminfo/VideoDrivers.h"

#include "systeminfo/GpuAdapters.h"
#include "systeminfo/SystemFiles.h"

#include <QDate>

#include <algorithm>
#include <cctype>
#include <limits>

namespace Tevqt::SystemInfo {

const std::string& vendorManufacturer(Vendor vendor)
{
    // The table is indexed by the enum value, so its order must follow Vendor. A value outside the
    // range gets the empty first entry. The table is static because a reference into it is
    // returned.
    static const std::string names[] = {"", "nvidia", "ati", "intel"};
    return vendor >= NvidiaVendor && vendor <= IntelVendor ? names[vendor] : names[0];
}

Vendor vendorFromDescription(const std::string& description)
{
    std::string lower = description;
    // The characters pass through unsigned char because std::tolower is undefined for negative
    // values, which bytes of non-ASCII text can be where char is signed.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto has = [&lower](const char* part) { return lower.find(part) != std::string::npos; };
    if (has("nvidia") || has("geforce"))
        return NvidiaVendor;
    if (has("amd") || has("ati"))
        return AmdVendor;
    if (has("intel"))
        return IntelVendor;
    return NoVendor;
}

std::string driverDate(const std::string& registryDate)
{
    if (registryDate.empty())
        return {};
    // A text that does not parse gives an invalid QDate, whose string is empty, so the failure
    // needs no branch of its own.
    return QDate::fromString(QString::fromStdString(registryDate), QStringLiteral("dd-MM-yyyy"))
        .toString(Qt::ISODate)
        .toStdString();
}

QString latestNumberedGroup(const QStringList& groups)
{
    QString chosen;
    qlonglong best = std::numeric_limits<qlonglong>::min();
    for (const QString& group : groups) {
        bool ok = false;
        const qlonglong number = group.toLongLong(&ok, 10);
        // Of "0000", "0002", "0010" and "Properties" the choice is "0010"; the last is no number
        // and is skipped. The strict comparison keeps the first of equals such as "1" and "01".
        // The group's text is returned as written, since it is needed to enter the group.
        if (ok && (chosen.isEmpty() || number > best)) {
            chosen = group;
            best = number;
        }
    }
    return chosen;
}

std::string registryString(QSettings& settings, const QString& name)
{
    const QStringList keys = settings.allKeys();
    for (const QString& key : keys) {
        // The comparison is exact, so case matters whatever the settings backend does. allKeys()
        // also lists keys of deeper groups, as "group/key", and those do not equal a plain name.
        if (key == name)
            return settings.value(key).toString().toStdString();
    }
    return {};
}

std::vector<VideoDriverRecord> videoDriverRecords(QSettings& system)
{
    std::vector<VideoDriverRecord> records;
    const QStringList outer{QStringLiteral("CurrentControlSet"), QStringLiteral("Control"), QStringLiteral("Video")};
    // The group stack belongs to the caller's QSettings. Every beginGroup in this function is
    // matched by an endGroup, also for an adapter that is skipped, so the object leaves at the
    // group it came with; a missed one would shift all later lookups.
    for (const QString& group : outer)
        system.beginGroup(group);
    const QStringList adapters = system.childGroups();
    for (const QString& adapterKey : adapters) {
        system.beginGroup(adapterKey);
        const QString chosen = latestNumberedGroup(system.childGroups());
        // An adapter without a numbered child group has no driver settings to read and yields no
        // record.
        if (chosen.isEmpty()) {
            system.endGroup();
            continue;
        }
        system.beginGroup(chosen);
        VideoDriverRecord record;
        record.date = driverDate(registryString(system, QStringLiteral("DriverDate")));
        record.description = registryString(system, QStringLiteral("DriverDesc"));
        record.version = registryString(system, QStringLiteral("DriverVersion"));
        record.releaseVersion = registryString(system, QStringLiteral("ReleaseVersion"));
        system.endGroup();
        record.vendor = vendorFromDescription(record.description);
        records.push_back(record);
        system.endGroup();
    }
    for (int i = 0; i < outer.size(); ++i)
        system.endGroup();
    return records;
}

std::vector<VideoDriverRecord> videoDriverRecords()
{
    std::vector<VideoDriverRecord> records;
    for (const Tev::RuntimeInfo::GpuAdapter& adapter : Tev::RuntimeInfo::gpuAdapters()) {
        VideoDriverRecord record;
        record.description = adapter.description.toStdString();
        record.version = adapter.driverVersion.toStdString();
        record.vendor = vendorFromDescription(record.description);
        records.push_back(record);
    }
    return records;
}

std::vector<std::shared_ptr<Tevqt::News::DriverInfo>> gpuDrivers(const std::vector<VideoDriverRecord>& records)
{
    using Tevqt::News::DriverInfo;
    std::vector<std::shared_ptr<DriverInfo>> drivers;
    for (const VideoDriverRecord& record : records) {
        auto driver = std::make_shared<DriverInfo>();
        driver->setKeyVariable(DriverInfo::Date, {record.date, {}});
        driver->setKeyVariable(DriverInfo::Description, {record.description, {}});
        driver->setKeyVariable(DriverInfo::Version, {record.version, {}});
        driver->setKeyVariable(DriverInfo::ReleaseVersion, {record.releaseVersion, {}});
        driver->setKeyVariable(DriverInfo::Manufacturer, {vendorManufacturer(record.vendor), {}});
        if (!driver->variables().empty())
            drivers.push_back(driver);
    }
    return drivers;
}

std::vector<std::shared_ptr<Tevqt::News::DriverInfo>> gpuDrivers()
{
    return gpuDrivers(videoDriverRecords());
}

std::uint64_t dedicatedVideoMemory()
{
    for (const Tev::RuntimeInfo::GpuAdapter& adapter : Tev::RuntimeInfo::gpuAdapters()) {
        if (adapter.devicePath.isEmpty())
            continue;
        const QByteArray text = Files::readSmallFile(adapter.devicePath + QStringLiteral("/mem_info_vram_total"), 64);
        // The text is trimmed of its line end before the conversion, and 64 bytes are ample for a
        // 64-bit decimal number of at most 20 digits. A missing file or a text that is no number
        // converts to 0, which sends the loop on to the next adapter; the first positive size
        // wins.
        const std::uint64_t bytes = text.trimmed().toULongLong();
        if (bytes > 0)
            return bytes;
    }
    return 0;
}

} // namespace Tevqt::SystemInfo
