// Owns the list of loaded packages: reads package files, gives every listed
// package a uid unique in the list, lists and unlists packages (as undoable
// commands when a command manager and a data modifier are registered),
// keeps the dependencies between packages and the "pkg:///" URLs that name
// other packages in step, and tells Qt code when packages come and go.
// Used in the thread that owns the packages list (the GUI thread).
#pragma once

#include "core/logging/Report.h"
#include "core/urls/XmlValueConverter.h"
#include "data/tree/Attribute.h"
#include "data/listeners/Listener.h"
#include "vgrdatacontrol/packages/PackageEntry.h"
#include "vgrdatacontrol/reading/PackageReader.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QStringList>

#include <boost/signals2/signal.hpp>

#include <memory>

namespace Tev::Core {
class ProgressCB;
}

namespace Tev::Data {
class ModificationContext;
}

namespace Tev::VGRData::Content {
class Dependency;
class PackagesList;
} // namespace Tev::VGRData::Content

namespace Tev::VGRDataControl {

class PackageEntryTable;

// One package file to list. A package that is not listed belongs to whoever
// read or created it; listing hands it over to the packages list.
struct PackageLoadItem {
    using PackageBox = PackageEntry::PackageBox;

    // The uid the package had in the list it was saved with; 0 for none.
    unsigned int uid = 0;
    QString filePath;
    PackageBox package;
    // The package whose dependency produced this item; null at top level.
    PackageBox owner;
};

class PackagesListManager : public QObject {
    Q_OBJECT
public:
    using SPtr = QSharedPointer<PackagesListManager>;
    using Package = Tev::VGRData::Content::Package;
    using PackageBox = PackageEntry::PackageBox;
    using Converters = PackageReader::Converters;

    PackagesListManager();
    ~PackagesListManager() override;

    // Reads one package file through the updater chain; null with *failed
    // set to 1 when the file could not be read. The package is not listed.
    static PackageBox load(const QString& path, int* failed, Tev::Core::ProgressCB* progress,
                           const PackageReader::ConfirmCallback& confirm, const Converters* converters,
                           QSharedPointer<Tev::Core::Report>* report, bool* updated, int& flags);
    // A new package, never saved and not listed; "Unsaved Package" when the
    // identifier is empty.
    static PackageBox createPackage(const QString& identifier);

    // Gives each item a uid unique in the list (rewriting its owner's
    // dependency and URLs when the uid changes) and lists the packages.
    QList<PackageBox> addPackages(const QList<PackageLoadItem>& items);
    // Lists packages whose entries exist.
    QList<PackageBox> insertPackages(const QList<Package*>& packages);
    // Unlisted and null boxes are passed over.
    bool removePackages(const QList<PackageBox>& packages);

    Tev::VGRData::Content::PackagesList* packagesList() const { return m_packagesList.get(); }
    PackageEntryTable* entryTable() const;

    QString packageFilePath(const Package* package) const;
    bool setPackageFilePath(const Package* package, const QString& path);
    PackageBox packageByFilePath(const QString& path) const;
    PackageBox packageByUid(unsigned int uid) const;
    PackageBox packageAt(int position) const;
    QList<PackageBox> packages() const;
    unsigned int packageUid(const Package* package) const;

    // Dependencies between listed packages.
    bool referencePackage(const PackageBox& dependency, const PackageBox& owner);
    static void addDependency(Package* package, Tev::VGRData::Content::Dependency* dependency);
    QList<PackageLoadItem> resolveDependencies(const PackageLoadItem& item);
    void removeDependencies(const PackageBox& package, unsigned int uid);
    // Appends the package after everything it depends on, each package once.
    void collectDependencies(QList<PackageBox>& packages, const PackageBox& package);

    // The absolute "pkg:///" URLs held in the listed packages that lie under
    // the prefix, one per holding attribute.
    QStringList referencingUrls(const QString& prefix) const;
    // Rewrites, undoably in the context, the listed URLs held below root.
    bool replaceUrlPrefix(Tev::Data::ModificationContext& context, Tev::Data::BaseObject* root,
                          const QStringList& urls, const QString& replacement, const QString& prefix);
    // Rewrites, undoably in the context, the holders of the URLs that
    // referencingUrls(prefix) lists whose entry in `chosen` is true: one
    // copy of a URL can change while another holder of the same URL stays.
    bool replaceChosenReferences(Tev::Data::ModificationContext& context, const QList<bool>& chosen,
                                 const QString& replacement, const QString& prefix);

    boost::signals2::signal<void(const PackageBox&, const QString&)> packageFilePathChanged;

signals:
    void packageAdded(const Tev::VGRDataControl::PackageEntry* entry);
    void packageRemoved(const Tev::VGRDataControl::PackageEntry* entry);

private:
    void onPackagesListChanged(const Tev::Data::DataMessage& message, quint32 kind);
    void collectDependencies(QList<PackageBox>& packages, const PackageBox& package, QList<const Package*>& visiting);
    // The "pkg:///" text held by the attribute with its dependency; empty
    // when it names several objects or belongs to no listed package.
    QString absoluteUrl(const Tev::Data::Attribute<std::string>& attribute, const QString& text) const;

    std::unique_ptr<Tev::VGRData::Content::PackagesList> m_packagesList;
    Tev::Data::ListenerBridge<1, Tev::Data::DataMessage::Inserted> m_insertions;
    Tev::Data::ListenerBridge<1, Tev::Data::DataMessage::Removed> m_removals;
};

// Takes the dependency out of the package's list without undo history;
// false when the package does not hold it.
bool removeDependency(Tev::VGRData::Content::Package* package, Tev::VGRData::Content::Dependency* dependency);

} // namespace Tev::VGRDataControl
