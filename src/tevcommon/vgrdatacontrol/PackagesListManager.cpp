/*
 * Turns low-level change messages from the packages list into Qt signals and answers questions
 * about loaded packages. Two listeners on the list's content, one for insertions and one for
 * removals, lead to a single handler that looks up the package's entry and emits the matching
 * signal. Queries go through the same entry table, which is fetched from the list on every call
 * and not cached.
 */
#include "vgrdatacontrol/PackagesListManager.h"

#include "vgrdata/content/Package.h"
#include "vgrdatacontrol/PackageEntryTable.h"

namespace Tev::VGRDataControl {

using Tev::Data::DataMessage;

PackagesListManager::PackagesListManager()
    : QObject(nullptr), m_packagesList(std::make_unique<Tev::VGRData::Content::PackagesList>())
{
    // Each bridge answers for its own kind, so a message that carries both
    // announces every package once.
    m_insertions.signal.connect(
        [this](const DataMessage& message) { onPackagesListChanged(message, DataMessage::Inserted); });
    m_removals.signal.connect(
        [this](const DataMessage& message) { onPackagesListChanged(message, DataMessage::Removed); });
    // Attached only after both signals are connected. The list is given the addresses of members,
    // so these must outlive it.
    m_packagesList->content.addListener(&m_insertions);
    m_packagesList->content.addListener(&m_removals);
}

PackagesListManager::~PackagesListManager()
{
    // The list goes first, while the listeners its content points to are still alive.
    m_packagesList.reset();
}

PackageEntryTable* PackagesListManager::entryTable() const
{
    return packageEntryTable(m_packagesList.get());
}

// A message can carry changes for other targets or of the other kind, and these are skipped. An
// inserted object that is not a package, or has no entry, is still announced, with a null entry,
// so slots must check the pointer.
void PackagesListManager::onPackagesListChanged(const DataMessage& message, quint32 kind)
{
    for (const Tev::Data::ChangeRecord* change : message.changes) {
        if (!change || change->target != &m_packagesList->content || quint32(change->kind) != kind)
            continue;
        const auto* package = dynamic_cast<const Package*>(change->object);
        const PackageEntry* entry = package ? entryTable()->entryForPackage(package) : nullptr;
        if (kind == DataMessage::Inserted)
            emit packageAdded(entry);
        else
            emit packageRemoved(entry);
    }
}

QString PackagesListManager::packageFilePath(const Package* package) const
{
    const PackageEntry* entry = package ? entryTable()->entryForPackage(package) : nullptr;
    return entry ? entry->filePath() : QString();
}

bool PackagesListManager::setPackageFilePath(const Package* package, const QString& path)
{
    return entryTable()->setEntryFilePath(package, path);
}

PackageEntry::PackageBox PackagesListManager::packageForFile(const QString& path) const
{
    const PackageEntry* entry = entryTable()->entryForFile(path);
    return entry ? entry->package() : PackageEntry::PackageBox();
}

PackageEntry::PackageBox PackagesListManager::packageForUid(unsigned int uid) const
{
    const PackageEntry* entry = entryTable()->entryForUid(uid);
    return entry ? entry->package() : PackageEntry::PackageBox();
}

// Zero means a null package or one without an entry.
unsigned int PackagesListManager::packageUid(const Package* package) const
{
    const PackageEntry* entry = package ? entryTable()->entryForPackage(package) : nullptr;
    return entry ? entry->uid() : 0u;
}

} // namespace Tev::VGRDataControl
