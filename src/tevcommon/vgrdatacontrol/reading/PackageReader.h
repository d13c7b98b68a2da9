// Opens one package URL and returns its content as a new package: chooses
// the importer, checks the file's versions, backs the file up and runs the
// updater chain before and after the import. Problems go to the caller's
// report; nothing is thrown.
#pragma once

#include "core/urls/XmlValueConverter.h"
#include "vgrdatacontrol/reading/Extensions.h"
#include "vgrdatacontrol/reading/InterfaceDB.h"

#include <QList>

#include <functional>
#include <memory>
#include <vector>

namespace Tev::VGRDataControl {

// Everything here is static, so no state is kept between calls: database, importer, device and
// report are handed in each time. Format updaters work on a device and package updaters on a
// package object, so the first kind fits before the import and the second needs its result.
class PackageReader {
public:
    // The underlying type matches the options parameter of read(), so an enumerator passes without
    // a cast; 0 means that no option is set.
    enum Option : quint8 { NoBackup = 1 };

    using UpdaterSPtr = QSharedPointer<Tev::Core::Extensions::IUpdater>;
    using FormatUpdaterSPtr = QSharedPointer<Tev::Core::Extensions::IDataFormatUpdater>;
    using PackageUpdaterSPtr = QSharedPointer<IPackageUpdater>;
    using ImporterSPtr = QSharedPointer<ISorbexDataImporter>;
    // Answers true to go on with the upgrade of the file at the URL.
    using ConfirmCallback = std::function<bool(const QList<UpdaterSPtr>&, const QUrl&, const Version&)>;
    using Converters = std::vector<std::shared_ptr<Tev::Core::IXmlValueConverter>>;

    // Declared without its value, so code that includes this header must not copy the number: it
    // is set where the constant is defined.
    static const Version CurrentFormatVersion;

    // Takes the owning pointer by non-const reference, so the call is able to replace or release
    // the database. A raw pointer taken from it earlier must not be relied on afterwards.
    static Tev::VGRData::Content::Package* read(std::unique_ptr<InterfaceDB>& database, const QUrl& url,
                                                QSharedPointer<Tev::Core::Report>& report,
                                                Tev::Core::ProgressCB* progress, const ConfirmCallback& confirm,
                                                const Converters* converters, bool* updated, quint8 options);
    // Chosen when the caller passes a raw pointer, which the call cannot reseat for the caller.
    static Tev::VGRData::Content::Package* read(InterfaceDB* database, const QUrl& url,
                                                QSharedPointer<Tev::Core::Report>& report,
                                                Tev::Core::ProgressCB* progress, const ConfirmCallback& confirm,
                                                const Converters* converters, bool* updated, quint8 options);

    static Version latestFormatVersion(InterfaceDB* database, const QUrl& url);
    // For callers that have already chosen the importer, so that the URL need not be resolved
    // again.
    static Version latestFormatVersion(InterfaceDB* database, const ImporterSPtr& importer);
    static UpdaterSPtr latestUpdater(InterfaceDB* database, const QUrl& url);
    static UpdaterSPtr latestUpdater(std::unique_ptr<InterfaceDB>& database, const ImporterSPtr& importer);
    static UpdaterSPtr latestUpdater(InterfaceDB* database, const ImporterSPtr& importer);

    static ImporterSPtr findImporter(InterfaceDB* database, const QUrl& url);
    // The version comes back through the reference; the returned bool has to be tested before it
    // is used.
    static bool readFormatVersion(InterfaceDB* database, const ImporterSPtr& importer, QIODevice* device,
                                  Version& version, QSharedPointer<Tev::Core::Report>& report);
    static bool readUpdaterVersion(InterfaceDB* database, const ImporterSPtr& importer, QIODevice* device,
                                   Version& version, QSharedPointer<Tev::Core::Report>& report);
    static QList<FormatUpdaterSPtr> formatUpdaters(InterfaceDB* database, const ImporterSPtr& importer,
                                                   const Version& from);
    static QList<PackageUpdaterSPtr> packageUpdaters(InterfaceDB* database, const Version& from);
    // The list has the general updater type, the same one that ConfirmCallback receives.
    static QList<UpdaterSPtr> updaters(InterfaceDB* database, const ImporterSPtr& importer, const Version& from);
    // Needs no database: the target follows from the given updaters alone.
    static Version targetFormatVersion(const QList<UpdaterSPtr>& updaters);
    static bool applyFormatUpdaters(const QList<FormatUpdaterSPtr>& updaters, QIODevice* device,
                                    QSharedPointer<Tev::Core::Report>& report, Tev::Core::ProgressCB* progress);
    // The pass number lets one list of updaters serve more than one run over the same package.
    static bool applyPackageUpdaters(int pass, const QList<PackageUpdaterSPtr>& updaters,
                                     Tev::VGRData::Content::Package* package, const QString& url,
                                     QSharedPointer<Tev::Core::Report>& report, Tev::Core::ProgressCB* progress);
};

} // namespace Tev::VGRDataControl
