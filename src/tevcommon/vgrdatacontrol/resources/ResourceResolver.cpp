/*
 * Keeps one resource's bytes in a memory cache and moves them between it, the file system and the
 * package. An empty cache means "not loaded": data and load fill it, and clearing it is how a
 * reload, an unload or a file change forces a fresh read. The kind number from resourceSourceKind
 * picks the branch for loading, committing and watching. New bytes stay in the cache, marked
 * modified, until commit writes them out. The watchers are rebuilt from the event loop, and their
 * reports drop stale bytes and raise changedSignal.
 */
#include "vgrdatacontrol/resources/ResourceResolver.h"
#include "core/files/SafeSaveFile.h"

#include "vgrdatacontrol/resources/ResourceListener.h"

#include "archive/ArchiveManager.h"
#include "core/urls/UrlUtils.h"
#include "data/modifications/DataModifierAsync.h"
#include "image/core/DebugListener.h"

#include <QFileInfo>
#include <QTimer>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;

namespace {

const char* const sourceFile = "src/tevcommon/vgrdatacontrol/src/resourceresolver";
constexpr int watcherDelayMs = 1000;

// A path that already has a scheme is used as it stands, a plain one becomes a file URL first.
// False leaves the output untouched. An entry of zero length still gives true, so callers must
// check the bytes as well.
bool readThroughArchives(const QString& path, QByteArray& bytes)
{
    const QString url = Tev::Core::UrlUtils::hasScheme(path) ? path : Tev::Core::UrlUtils::fromLocalFile(path);
    Tev::Archive::ArchiveManager* archives = Tev::Archive::ArchiveManager::instance();
    if (!archives->entry(url, Tev::Archive::ArchiveManager::UseDefaultArchive))
        return false;
    const auto device = archives->open(url, Tev::Archive::ArchiveManager::UseDefaultArchive);
    if (!device)
        return false;
    bytes = device->readAll();
    return true;
}

// Null both for an empty source and for a source of another type, since dynamic_cast passes null
// through. The pointer belongs to the resource and must not outlive it.
const Content::BinEmbedded* embeddedOf(const Content::Resource& resource)
{
    return dynamic_cast<const Content::BinEmbedded*>(resource.source.held());
}

} // namespace

Resolver::~Resolver() = default;

int resourceSourceKind(const Tev::Data::SecuredPtr<Content::Resource>& resource)
{
    if (!resource)
        return -1;
    const Tev::Data::BaseObject* held = resource->source.held();
    if (!held)
        return 0;
    // Kind 2 is the catch-all for a source that is not an external copy, so code handling it must
    // still check embeddedOf for null.
    return dynamic_cast<const Content::ExternalCopy*>(held) ? 1 : 2;
}

ResourceResolver::ResourceResolver(const Tev::Data::SecuredPtr<Content::Resource>& resource,
                                   const ResourceContext& context)
    : m_resource(resource), m_context(context)
{
    box = resource.get();
    // The watchers appear only in a later turn of the event loop; until then the list is empty and
    // exists answers true.
    scheduleWatcherUpdate();
}

ResourceResolver::~ResourceResolver()
{
    // Watchers must not report into a half-destroyed resolver.
    for (const auto& watcher : m_watchers)
        watcher->disconnect(this);
}

QByteArray& ResourceResolver::data()
{
    // Emptiness is the only sign of "not loaded", so a resource that yields no bytes is tried
    // again, and warned about again, at each call.
    if (m_bytes.isEmpty()) {
        const Tev::Data::BaseObject* held = m_resource ? m_resource->source.held() : nullptr;
        if (held && !dynamic_cast<const Content::ExternalCopy*>(held) && !dynamic_cast<const Content::BinEmbedded*>(held)) {
            Tev::debugWarning("Not implemented yet", sourceFile, __LINE__);
            return m_bytes;
        }
        if (!load())
            Tev::debugWarning("Unreachable resource", sourceFile, __LINE__);
    }
    return m_bytes;
}

QString ResourceResolver::filePath() const
{
    if (resourceSourceKind(m_resource) == 2)
        return QString();
    return m_context.resolvedPathOf(m_resource);
}

ResourceListener* ResourceResolver::listener() const
{
    return ResourceListener::fromResource(m_resource);
}

bool ResourceResolver::isReachable() const
{
    if (!m_resource) {
        Tev::debugError("A resolver keeps a reference to a dead box.", sourceFile, __LINE__);
        return false;
    }
    if (resourceSourceKind(m_resource) == 2) {
        const Content::BinEmbedded* embedded = embeddedOf(*m_resource);
        // Judged by the recorded length without decoding the text, so true does not promise that
        // load will succeed.
        return embedded && embedded->datalength.value() != 0;
    }
    const QString path = filePath();
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool ResourceResolver::exists() const
{
    if (m_watchers.empty())
        return true;
    for (const auto& watcher : m_watchers) {
        // An empty path says nothing about a missing file, so it counts as existing.
        if (watcher->filePath().isEmpty() || watcher->exist())
            return true;
    }
    return false;
}

bool ResourceResolver::load()
{
    if (!m_bytes.isEmpty())
        return true;
    // Queued before the read, so the watched paths are brought up to date even when the read
    // fails.
    scheduleWatcherUpdate();
    QByteArray loaded;
    switch (resourceSourceKind(m_resource)) {
    case 0:
    case 1:
        if (!readThroughArchives(filePath(), loaded))
            return false;
        break;
    case 2: {
        const Content::BinEmbedded* embedded = embeddedOf(*m_resource);
        QString error;
        // Damaged package text gives no bytes rather than a wrong or huge block.
        if (!embedded || !embedded->decoded(loaded, &error)) {
            Tev::debugWarning(("Damaged embedded resource: " + error.toStdString()).c_str(), sourceFile, __LINE__);
            loaded.clear();
        }
        break;
    }
    default:
        Tev::debugError("Unsupported embedded method.", sourceFile, __LINE__);
        return false;
    }
    // The cache is empty here because of the early return above, so this branch runs exactly when
    // something was read. Those bytes match the source, hence the cleared flag.
    if (loaded != m_bytes) {
        m_bytes = loaded;
        m_modified = false;
    }
    return !m_bytes.isEmpty();
}

bool ResourceResolver::reload()
{
    // Without this, load would return at once and keep the old bytes. Uncommitted bytes are
    // dropped too, and a failed read leaves the cache empty and sends no signal.
    m_bytes.clear();
    const bool loaded = load();
    if (loaded)
        changedSignal();
    return loaded;
}

bool ResourceResolver::unload(bool notify)
{
    if (!m_bytes.isEmpty()) {
        m_bytes.clear();
        if (notify)
            changedSignal();
    }
    return true;
}

// Sends no signal and writes nothing; the bytes reach the file or the package only through commit.
void ResourceResolver::setData(const QByteArray& bytes)
{
    m_bytes = bytes;
    m_modified = true;
}

bool ResourceResolver::commit()
{
    if (!m_modified)
        return true;
    if (m_bytes.isEmpty()) {
        Tev::debugWarning("Refusing to write an empty resource.", sourceFile, __LINE__);
        return false;
    }
    bool written = false;
    // The kind is read now, not when the bytes were loaded, so a resource embedded in the meantime
    // is written into the package.
    switch (resourceSourceKind(m_resource)) {
    case 0:
    case 1:
        written = commitToFile();
        break;
    case 2:
        written = commitEmbedded();
        break;
    default:
        Tev::debugError("Unsupported embedded method.", sourceFile, __LINE__);
        return false;
    }
    if (written)
        m_modified = false;
    return written;
}

bool ResourceResolver::commitToFile()
{
    const QString path = filePath();
    if (path.isEmpty())
        return false;
    // The old file stays in place until the new content is complete on disk.
    Tev::CrucBase::SafeSaveFile file(QFileInfo(path).absoluteFilePath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(m_bytes) != m_bytes.size()) {
        file.cancelWriting();
        file.commit();
        return false;
    }
    return file.commit();
}

bool ResourceResolver::commitEmbedded()
{
    QSharedPointer<Tev::Data::DataModifierAsync> modifier = Tev::Data::DataModifierAsync::instance();
    if (!modifier)
        return false;
    // The lambda works on copies and does not capture this, so it depends neither on the
    // resolver's lifetime nor on later changes to m_bytes.
    Tev::Data::SecuredPtr<Content::Resource> resource = m_resource;
    const QByteArray bytes = m_bytes;
    modifier->enterModification(QString(), QString());
    modifier->executeDataModification(
        [resource, bytes](Tev::Data::ModificationContext& context) {
            Content::Resource* target = resource.get();
            if (!target || !target->isAttachedToRoot())
                return true;
            auto* embedded = dynamic_cast<Content::BinEmbedded*>(target->source.held());
            if (!embedded)
                return false;
            // The length is that of the plain bytes, not of the encoded text. Both fields change
            // in one modification, so undo cannot separate them.
            embedded->datalength.setValue(context, static_cast<unsigned int>(bytes.size()));
            embedded->strdata.setValue(context, Content::BinEmbedded::encode(bytes).toStdString());
            return true;
        },
        QString(), QString());
    modifier->leaveModification();
    return true;
}

void ResourceResolver::scheduleWatcherUpdate()
{
    // Passing this as the context drops the call if the resolver dies first. Several queued runs
    // do no harm, because unchanged paths keep their watchers.
    QTimer::singleShot(0, this, [this] { updateWatchers(); });
}

// Watches the file and each missing folder above it, up to the first folder that exists. With only
// /a present, /a/b/c.png gives two paths: /a/b/c.png and /a/b.
void ResourceResolver::updateWatchers()
{
    if (resourceSourceKind(m_resource) != 0 && resourceSourceKind(m_resource) != 1) {
        m_watchers.clear();
        return;
    }
    const QString path = filePath();
    QStringList paths{path};
    if (!path.isEmpty()) {
        QString current = QFileInfo(path).absoluteFilePath();
        for (;;) {
            const QString parent = QFileInfo(current).absolutePath();
            // At the root the parent is the path itself, which would otherwise loop for ever when
            // the root is missing.
            if (parent == current)
                break;
            if (QFileInfo(parent).isDir())
                break;
            paths.append(parent);
            current = parent;
        }
    }
    std::vector<std::shared_ptr<Tev::Core::FileStatusWatcher>> watchers;
    for (const QString& watched : paths) {
        std::shared_ptr<Tev::Core::FileStatusWatcher> reused;
        for (const auto& existing : m_watchers) {
            // A reused watcher keeps its state and its connections; connecting it again would
            // deliver each report twice.
            if (existing->filePath() == watched) {
                reused = existing;
                break;
            }
        }
        if (!reused) {
            reused = std::make_shared<Tev::Core::FileStatusWatcher>();
            reused->setDelay(watcherDelayMs);
            connect(reused.get(), &Tev::Core::FileStatusWatcher::fileContentChanged, this,
                    &ResourceResolver::onFileContentChanged);
            connect(reused.get(), &Tev::Core::FileStatusWatcher::existChanged, this, &ResourceResolver::onExistChanged);
            // Set last, so the delay and both connections are in place before the watcher has
            // anything to report.
            reused->setFilePath(watched);
        }
        watchers.push_back(std::move(reused));
    }
    // The old list ends up in the local vector, so watchers no longer wanted die on return, after
    // the new list is in place.
    m_watchers.swap(watchers);
}

QStringList ResourceResolver::watchedPaths() const
{
    QStringList paths;
    for (const auto& watcher : m_watchers)
        paths.append(watcher->filePath());
    return paths;
}

void ResourceResolver::onFileContentChanged()
{
    // Cleared first because load returns early on a filled cache. If the file cannot be read now,
    // the cache stays empty and no signal goes out from here.
    m_bytes.clear();
    if (load())
        changedSignal();
}

void ResourceResolver::onExistChanged(bool exists)
{
    if (exists)
        return;
    if (!m_bytes.isEmpty()) {
        m_bytes.clear();
        changedSignal();
    }
    changedSignal();
}

// Both the handle and the pointer inside it may be empty; a resolver of another class gives null
// as well.
ResourceResolver* resourceResolverOf(const ResolverHandle& handle)
{
    return handle && *handle ? dynamic_cast<ResourceResolver*>(handle->get()) : nullptr;
}

} // namespace Tev::VGRDataControl
