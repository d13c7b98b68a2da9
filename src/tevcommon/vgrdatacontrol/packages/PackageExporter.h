// Exporting listed packages with every file they depend on: each package is
// written into a folder named after it inside the destination, with the
// packages and resources it needs, directly or through other packages,
// under "dependencies" and every path of the written packages pointing at
// the copies. Files inside the kept alias folders stay where they are and
// are named through their alias. On request the exported folders are
// packed into one dated 7z archive placed in the destination. Synchronous,
// on the thread that owns the packages list.
#pragma once

#include "core/urls/UrlAliases.h"
#include "data/SecuredObject.h"

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

namespace Tev::Core {
class ProgressTask;
}

namespace Tev::VGRData::Content {
class Package;
}

namespace Tev::VGRDataControl {

class PackagesListManager;

struct PackageExportOptions {
    // The folder that receives the export or the archive.
    QString destinationPath;
    bool buildArchive = false;
};

struct PackageExportResult {
    bool exported = false;
    // The folder that holds the exported package.
    QString exportedFolder;
    // The archive placed in the destination; empty when none.
    QString archivePath;
};

class PackageExporter {
public:
    enum ExportCode { Exported = 0, NoPackagesListManager = 1, ExportFailed = 2, ArchiveFailed = 3 };

    using PackageBox = Tev::Data::SecuredPtr<Tev::VGRData::Content::Package>;

    // Empty rules stand for both modes 0. The task is not owned; it may be
    // null.
    PackageExporter(const Tev::Core::UrlAliases& aliases, const QSharedPointer<PackagesListManager>& manager,
                    const Tev::Core::FilePathMgrSPtr& rules, Tev::Core::ProgressTask* task);

    // One of ExportCode.
    int exportPackage(const PackageBox& package, const PackageExportOptions& options, const QStringList& keptAliases,
                      PackageExportResult* result);
    // Exported or ArchiveFailed; each package's own outcome is in its result.
    int exportPackages(const QList<PackageBox>& packages, const PackageExportOptions& options,
                       const QStringList& keptAliases, QList<PackageExportResult>* results);

private:
    bool exportOne(const PackageBox& package, const QString& targetFolder, const QStringList& keptAliases,
                   PackageExportResult& result);

    Tev::Core::UrlAliases m_aliases;
    QSharedPointer<PackagesListManager> m_manager;
    Tev::Core::FilePathMgrSPtr m_rules;
    Tev::Core::ProgressTask* m_task = nullptr;
};

// Packs the exported folders of the results into
// "<name>_yyyy_MM_dd_hh-mm-ss.7z" (name: the folder's own name for one
// result, "packages" otherwise), removes the folders and places the archive
// in the destination; its path goes to `archivePath`.
bool buildExportArchive(const QString& workFolder, const QList<PackageExportResult>& results,
                        const QString& destination, QString& archivePath, Tev::Core::ProgressTask* task);

// A new folder "pkg_export<N>" in the application's temporary folder; empty
// when there is no temporary folder.
QString createExportWorkFolder();

} // namespace Tev::VGRDataControl
