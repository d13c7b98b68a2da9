/*
 * Relays one watcher's reports about a package file: writability changes from construction on,
 * content changes only while they are switched on. The path is held by the watcher alone, so a new
 * path is set there.
 */
#include "vgrdatacontrol/packages/PackageEntry.h"

#include "vgrdata/content/Package.h"

namespace Tev::VGRDataControl {

PackageEntry::PackageEntry(const PackageBox& package, const QString& filePath, unsigned int uid)
    : QObject(nullptr), m_uid(uid), m_package(package),
      m_watcher(new Tev::Core::FileStatusWatcher(filePath, this))
{
    connect(m_watcher, &Tev::Core::FileStatusWatcher::isWritableChanged, this, &PackageEntry::onWritableChanged);
}

PackageEntry::~PackageEntry()
{
    m_package.reset();
    isWritableChangedSignal.disconnect_all_slots();
    fileContentChangedSignal.disconnect_all_slots();
}

QString PackageEntry::filePath() const
{
    return m_watcher->filePath();
}

bool PackageEntry::isWritable() const
{
    return m_watcher->isWritable();
}

void PackageEntry::setFilePath(const QString& path)
{
    m_watcher->setFilePath(path);
}

void PackageEntry::setPackage(const PackageBox& package)
{
    if (m_package.get() == package.get())
        return;
    m_package = package;
}

void PackageEntry::watchFileContent(bool on)
{
    // Disconnecting first leaves a single connection however often this is called with true;
    // otherwise one file change would be relayed several times.
    disconnect(m_watcher, &Tev::Core::FileStatusWatcher::fileContentChanged, this,
               &PackageEntry::onFileContentChanged);
    if (on)
        connect(m_watcher, &Tev::Core::FileStatusWatcher::fileContentChanged, this,
                &PackageEntry::onFileContentChanged);
}

void PackageEntry::onWritableChanged(bool writable)
{
    isWritableChangedSignal(writable);
}

void PackageEntry::onFileContentChanged()
{
    // Slots of the boost signal have all run before receivers of the Qt signal hear of the change.
    fileContentChangedSignal();
    emit fileChangedSignal();
}

} // namespace Tev::VGRDataControl
