// What the package reader's fuzz entry points share: the input saved as a
// project or cooked file of the given suffix and read through the package
// reader, which picks the importer by the suffix and runs the format and
// package updaters the file's versions call for.
#pragma once

#include "FuzzSupport.h"

#include "core/logging/Report.h"
#include "vgrdata/content/Package.h"
#include "vgrdatacontrol/reading/InterfaceDB.h"
#include "vgrdatacontrol/reading/PackageReader.h"

#include <QUrl>

#include <memory>

namespace Tev::Fuzz {

inline void readPackageFile(const QString& suffix, const uint8_t* data, size_t size)
{
    ensureApplication();
    const QString path = writeScratchFile(QStringLiteral("input.") + suffix, data, size);
    require(!path.isEmpty(), "the scratch file is written");
    // Each read makes its own database, as each piece of package work does.
    std::unique_ptr<Tev::VGRDataControl::InterfaceDB> database = Tev::VGRDataControl::InterfaceDB::create();
    auto report = QSharedPointer<Tev::Core::Report>::create(QStringLiteral("fuzz"), 0);
    bool updated = false;
    // Every upgrade is confirmed, as a user does, so the whole chain runs.
    const Tev::VGRDataControl::PackageReader::ConfirmCallback confirm = [](const auto&, const auto&, const auto&) {
        return true;
    };
    std::unique_ptr<Tev::VGRData::Content::Package> package(Tev::VGRDataControl::PackageReader::read(
        database, QUrl::fromLocalFile(path), report, nullptr, confirm, nullptr, &updated,
        Tev::VGRDataControl::PackageReader::NoBackup));
}

} // namespace Tev::Fuzz
