// Owns the list of loaded packages and tells Qt code when packages enter or
// leave it; answers file paths and uids of packages from the list's entry
// table. Used in the thread that owns the packages list (the GUI thread).
#pragma once

#include "data/Listener.h"
#include "vgrdatacontrol/PackageEntry.h"

#include <QObject>
#include <QSharedPointer>

#include <memory>

namespace Tev::VGRData::Content {
class PackagesList;
}

namespace Tev::VGRDataControl {

class PackageEntryTable;

class PackagesListManager : public QObject {
    Q_OBJECT
public:
    using SPtr = QSharedPointer<PackagesListManager>;
    using Package = Tev::VGRData::Content::Package;

    PackagesListManager();
    ~PackagesListManager() override;

    Tev::VGRData::Content::PackagesList* packagesList() const { return m_packagesList.get(); }
    PackageEntryTable* entryTable() const;

    QString packageFilePath(const Package* package) const;
    bool setPackageFilePath(const Package* package, const QString& path);
    PackageEntry::PackageBox packageForFile(const QString& path) const;
    PackageEntry::PackageBox packageForUid(unsigned int uid) const;
    unsigned int packageUid(const Package* package) const;

signals:
    void packageAdded(const Tev::VGRDataControl::PackageEntry* entry);
    void packageRemoved(const Tev::VGRDataControl::PackageEntry* entry);

private:
    void onPackagesListChanged(const Tev::Data::DataMessage& message, quint32 kind);

    Tev::Data::ListenerBridge<1, Tev::Data::DataMessage::Inserted> m_insertions;
    Tev::Data::ListenerBridge<1, Tev::Data::DataMessage::Removed> m_removals;
    std::unique_ptr<Tev::VGRData::Content::PackagesList> m_packagesList;
};

} // namespace Tev::VGRDataControl
