/*
 * Holds package entries in a vector searched from first to last, and hangs it on a packages list
 * through a listener of that list. A caller comes in through the list or one of its packages, gets
 * the table and then looks an entry up by package, file or uid. The table owns its entries; the
 * pointers it hands out are borrowed and end with the entry's removal or with the list.
 */
#include "vgrdatacontrol/packages/PackageEntryTable.h"

#include "vgrdata/content/Package.h"

#include <QDir>
#include <QFileInfo>

namespace Tev::VGRDataControl {

namespace {

// Hears nothing: it only carries the table on the packages list object,
// which deletes it with itself.
class PackageEntryTableListener : public Tev::Data::ListenerDeaf {
public:
    ~PackageEntryTableListener() override { table.clear(); }
    PackageEntryTable table;
};

} // namespace

PackageEntryTable::~PackageEntryTable()
{
    clear();
}

bool PackageEntryTable::addEntry(unsigned int uid, const QString& path, const PackageEntry::PackageBox& package)
{
    // Empty paths are left out of the comparison, so several packages without a file can be listed
    // at once. Paths are compared here as plain text, unlike in entryForFile.
    for (const auto& entry : m_entries) {
        if (entry->uid() == uid || (!path.isEmpty() && entry->filePath() == path) ||
            entry->package().get() == package.get())
            return false;
    }
    m_entries.push_back(std::make_unique<PackageEntry>(package, path, uid));
    return true;
}

void PackageEntryTable::removeEntry(const Package* package)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if ((*it)->package().get() == package) {
            // The entry is moved out and its slot erased first, so it is destroyed at the return,
            // when the table no longer lists it.
            std::unique_ptr<PackageEntry> removed = std::move(*it);
            m_entries.erase(it);
            return;
        }
    }
}

PackageEntry* PackageEntryTable::entryForPackage(const Package* package) const
{
    for (const auto& entry : m_entries) {
        if (entry->package().get() == package)
            return entry.get();
    }
    return nullptr;
}

namespace {

// File information tells links and case apart only for files that exist;
// two paths of files not written yet would all compare equal through it.
bool sameFile(const QFileInfo& left, const QFileInfo& right)
{
    if (left.exists() && right.exists())
        return left == right;
    return QDir::cleanPath(left.absoluteFilePath()) == QDir::cleanPath(right.absoluteFilePath());
}

} // namespace

PackageEntry* PackageEntryTable::entryForFile(const QString& path) const
{
    if (path.isEmpty())
        return nullptr;
    const QFileInfo wanted(path);
    for (const auto& entry : m_entries) {
        const QString entryPath = entry->filePath();
        if (!entryPath.isEmpty() && sameFile(QFileInfo(entryPath), wanted))
            return entry.get();
    }
    return nullptr;
}

PackageEntry* PackageEntryTable::entryForUid(unsigned int uid) const
{
    if (uid == 0)
        return nullptr;
    for (const auto& entry : m_entries) {
        if (entry->uid() == uid)
            return entry.get();
    }
    return nullptr;
}

bool PackageEntryTable::setEntryFilePath(const Package* package, const QString& path)
{
    PackageEntry* entry = entryForPackage(package);
    if (!entry)
        return false;
    entry->setFilePath(path);
    return true;
}

bool PackageEntryTable::rebindEntry(unsigned int uid, const PackageEntry::PackageBox& package)
{
    // A package that already has an entry counts as done, even if that entry has another uid;
    // binding it again would give one package two entries.
    if (entryForPackage(package.get()))
        return true;
    PackageEntry* entry = entryForUid(uid);
    if (!entry)
        return false;
    entry->setPackage(package);
    return true;
}

QList<PackageEntry*> PackageEntryTable::entries() const
{
    QList<PackageEntry*> result;
    for (const auto& entry : m_entries)
        result.append(entry.get());
    return result;
}

void PackageEntryTable::clear()
{
    // Entries go first to last; the vector is emptied only afterwards so a
    // lookup made from an entry's destruction still sees a consistent table.
    for (auto& entry : m_entries)
        entry.reset();
    m_entries.clear();
}

PackageEntryTable* packageEntryTableOf(Tev::Data::BaseObject* object)
{
    // The object's listeners are searched by type, so a later call finds the table made by the
    // first; otherwise each access would attach another, empty one.
    for (const Tev::Data::BaseObject::ListenerEntry& entry : object->listenerEntries()) {
        if (auto* listener = dynamic_cast<PackageEntryTableListener*>(entry.listener.get()))
            return &listener->table;
    }
    auto* listener = new PackageEntryTableListener; // owned by the object from here on
    object->addListener(listener);
    return &listener->table;
}

PackageEntryTable* packageEntryTable(Tev::VGRData::Content::PackagesList* packagesList)
{
    return packageEntryTableOf(packagesList);
}

PackageEntryTable* packageEntryTableOfPackage(const Tev::VGRData::Content::Package* package)
{
    // The list is the package's grandparent: package, container, list. If either link is missing
    // there is no table to reach.
    Tev::Data::BaseObject* container = package->parent();
    Tev::Data::BaseObject* list = container ? container->parent() : nullptr;
    if (!list)
        return nullptr;
    return packageEntryTableOf(list);
}

} // namespace Tev::VGRDataControl
