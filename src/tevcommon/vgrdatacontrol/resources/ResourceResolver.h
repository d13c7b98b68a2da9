// The bytes of one resource for one resource context (UV tile): read from
// the linked or copied file (through the archive manager, so archive
// entries work too) or from the package, kept up to date while the files
// change on disk, and written back. Made and cached by the resource
// listener. Main thread only; the file watchers evaluate on the pool and
// report back here.
#pragma once

#include "vgrdatacontrol/resources/ResourceContext.h"
#include "vgrdatacontrol/resources/Resolver.h"

#include "core/watchers/FileStatusWatcher.h"
#include "vgrdata/content/Resource.h"

#include <QByteArray>
#include <QObject>

#include <memory>
#include <vector>

namespace Tev::VGRDataControl {

class ResourceListener;

// 0 linked, 1 external copy, 2 embedded (anything else the source holds);
// -1 for a dead resource.
int resourceSourceKind(const Tev::Data::SecuredPtr<Tev::VGRData::Content::Resource>& resource);

class ResourceResolver : public QObject, public Resolver {
    Q_OBJECT
    Q_INTERFACES(Tev::VGRDataControl::Resolver)
public:
    ResourceResolver(const Tev::Data::SecuredPtr<Tev::VGRData::Content::Resource>& resource,
                     const ResourceContext& context);
    ~ResourceResolver() override;

    const ResourceContext& context() const { return m_context; }
    Tev::VGRData::Content::Resource* resource() const { return m_resource.get(); }

    // Loaded on first use; valid until the bytes change next.
    QByteArray& data();
    // Empty for an embedded resource.
    QString filePath() const;
    ResourceListener* listener() const;

    bool isReachable() const;
    // False only when every watched path is known to be missing.
    bool exists() const;
    bool isLoaded() const { return !m_bytes.isEmpty(); }
    bool isModified() const { return m_modified; }

    bool load();
    bool reload();
    bool unload(bool notify);
    void setData(const QByteArray& bytes);
    // Writes modified bytes back: files through a temporary file renamed
    // over the target, embedded bytes as one undoable step. False, with the
    // bytes still marked modified, when nothing could be written (also for
    // empty bytes, which would wipe the resource).
    bool commit();

    // Runs updateWatchers from the event loop.
    void scheduleWatcherUpdate();
    void updateWatchers();
    // The paths watched now, in order.
    QStringList watchedPaths() const;

private:
    void onFileContentChanged();
    void onExistChanged(bool exists);
    bool commitToFile();
    bool commitEmbedded();

    Tev::Data::SecuredPtr<Tev::VGRData::Content::Resource> m_resource;
    ResourceContext m_context;
    QByteArray m_bytes;
    bool m_modified = false;
    std::vector<std::shared_ptr<Tev::Core::FileStatusWatcher>> m_watchers;
};

// The resource resolver a handle holds, or null.
ResourceResolver* resourceResolverOf(const ResolverHandle& handle);

} // namespace Tev::VGRDataControl
