// The entries of the registered packages of one packages list, kept unique
// by uid, by non-empty path and by package. The table is carried by a
// listener on the packages list object, so it lives and dies with the list
// and is reachable from any of its packages. Used in the list's thread.
#pragma once

#include "vgrdatacontrol/packages/PackageEntry.h"

#include <QList>

#include <memory>
#include <vector>

namespace Tev::Data {
class BaseObject;
}

namespace Tev::VGRData::Content {
class PackagesList;
}

namespace Tev::VGRDataControl {

class PackageEntryTable {
public:
    using Package = Tev::VGRData::Content::Package;

    PackageEntryTable() = default;
    ~PackageEntryTable();
    PackageEntryTable(const PackageEntryTable&) = delete;
    PackageEntryTable& operator=(const PackageEntryTable&) = delete;

    // Refuses a uid, a non-empty path or a package that an entry already has.
    bool addEntry(unsigned int uid, const QString& path, const PackageEntry::PackageBox& package);
    void removeEntry(const Package* package);
    PackageEntry* entryForPackage(const Package* package) const;
    // Same file by file information, not by text; empty paths never match.
    PackageEntry* entryForFile(const QString& path) const;
    // Never finds uid 0.
    PackageEntry* entryForUid(unsigned int uid) const;
    bool setEntryFilePath(const Package* package, const QString& path);
    bool rebindEntry(unsigned int uid, const PackageEntry::PackageBox& package);
    QList<PackageEntry*> entries() const;
    void clear();

private:
    std::vector<std::unique_ptr<PackageEntry>> m_entries;
};

// The table of a list object (any object, in fact), created and attached on
// first access; never null.
PackageEntryTable* packageEntryTableOf(Tev::Data::BaseObject* object);
PackageEntryTable* packageEntryTable(Tev::VGRData::Content::PackagesList* packagesList);
// Null for a package that is not held in a packages list.
PackageEntryTable* packageEntryTableOfPackage(const Tev::VGRData::Content::Package* package);

} // namespace Tev::VGRDataControl
