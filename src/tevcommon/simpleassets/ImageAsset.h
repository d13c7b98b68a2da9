// The asset of one image file (a photograph, a scan, a mask): rendering it
// yields the image as one surface under the channel usage the caller picks
// (parameter 4242), and while loaded it keeps the image for the versioned
// images that name it. An image made in memory (a blank mask) has no file to
// be read again from: the asset keeps it as long as it lives. Used on the
// main thread; render reads the file there; load and unload may run on the
// pool.
#pragma once

#include "renderablebase/Usage.h"
#include "renderablebase/assets/RenderableAsset.h"

#include "image/core/SurfaceDescription.h"

#include <QString>

#include <cstdint>
#include <mutex>

namespace Tev::RenderableBase {
class RenderableIODesc;
}

namespace Tev::SimpleAssets {

class ImageAsset : public Tev::RenderableBase::RenderableAsset {
    Q_OBJECT
public:
    static constexpr int ClassVersion = 200;
    static constexpr uint32_t ImageParameterUid = 4242;
    static const QString& typeName();

    explicit ImageAsset(QObject* parent = nullptr);
    ~ImageAsset() override;

    const QString& assetTypeName() const override;
    const QString& assetKind() const override;
    bool fillDefaultMetaData(Tev::Assets::MetaData& metaData) override;
    void load() override;
    void unload() override;
    QStringList debugInfo() const override;
    Tev::RenderableBase::RenderableIODesc* getIODesc() override;
    QFuture<Tev::RenderableBase::Results> render(Tev::RenderableBase::RenderParameters parameters,
                                                 std::shared_ptr<Tev::Async::AsyncController> controller) override;

    // A new CPU surface of the file with the usage; null when the file cannot
    // be read, with a warning the first time it fails for a reason.
    Tev::RenderableBase::CrucSurfaceSPtr createSurface(const Tev::RenderableBase::Usage& usage) const;
    // Why the file could not be read at its last read, in words for the user;
    // empty when it was read or has not been tried yet.
    QString lastReadFailure() const;
    // Why the file cannot be read now: it is read again (its pixels are not
    // kept), for it may have changed since its last read. Empty for an image
    // made in memory.
    QString readFailure() const;
    // A zero-filled CPU surface of the description, kept as the asset's
    // surface; a negative pitch is refused (null).
    Tev::RenderableBase::CrucSurfaceSPtr createBlankSurface(const Tev::RenderableBase::Usage& usage,
                                                            const Tev::Surfaces::SurfaceDescription& description);
    // The image while loaded; an image made in memory always.
    Tev::RenderableBase::CrucSurfaceSPtr surface() const;
    const Tev::RenderableBase::Usages& usages() const { return m_usages; }
    static uint32_t imageParameterUid() { return ImageParameterUid; }
    // MurmurHash3 x86 32-bit, seed 0xAE191, of the UTF-8 resolved name.
    static uint32_t outputUid(const QString& resolvedName);

private:
    QString localPath() const;

    // Guards the surface and its origin: load and unload run on the pool.
    mutable std::mutex m_surfaceMutex;
    Tev::RenderableBase::CrucSurfaceSPtr m_surface;
    // The surface was read from the external file, so an unload may drop it.
    bool m_surfaceFromFile = false;
    Tev::RenderableBase::RenderableIODesc* m_ioDesc;
    Tev::RenderableBase::Usages m_usages;
    // What the last read of the file gave: a layer whose file cannot be read
    // renders at every edit, and says so once, not at every render.
    enum class FileRead { Untried, Read, Failed };
    mutable FileRead m_fileRead = FileRead::Untried;
    mutable QString m_readFailure;

signals:
    // From the thread that read the file: its last read failed for another
    // reason than before, or read after a failure.
    void readFailureChanged();
};

} // namespace Tev::SimpleAssets
