// The render cache on disk: the rendered channels of a material kept as TIFF
// files per asset, resolution and normal convention, so a material rendered
// once can be shown again without the engine. One process-wide object made at
// start-up; its operations are called on the main thread, its file reads and
// writes run on the asynchronous dispatcher's pool.
#pragma once

#include "renderablebase/CrucSurface.h"
#include "renderablebase/RenderParameters.h"
#include "renderablebase/Usage.h"

#include "core/files/GenericCacheController.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <functional>

namespace Tev::Assets {
class AssetReference;
}

namespace Tev::RenderableBase {

class RenderableIODesc;

using CrucSurfaceList = QList<CrucSurfaceSPtr>;

// The user setting that holds the cache folder ("renderableCacheFolderPath"),
// reached through the two callbacks start-up hands in: the settings live
// above this module.
struct RenderableCacheFolderSetting {
    std::function<QString()> read;
    std::function<void(const QString&)> write;
};

class RenderableCacheController : public Tev::CrucBase::GenericCacheController {
public:
    // Creates the folder when it is missing.
    explicit RenderableCacheController(RenderableCacheFolderSetting setting);
    ~RenderableCacheController() override;
    RenderableCacheController(const RenderableCacheController&) = delete;
    RenderableCacheController& operator=(const RenderableCacheController&) = delete;

    QString cacheFolderPath() const override;
    // Stores the path in the setting; moving or clearing is the base's work.
    void setCacheFolderPath(QString path) override;

    // "<asset id text>-<R>x<R>-<normal format>" with R = 2^log2Res. The id is
    // the reference's own for a persistent reference, else the one the asset
    // generates; empty when such an asset is not in the database, or for a
    // log2Res of 64 or more.
    static QString cacheKey(const Tev::Assets::AssetReference* reference, uint32_t log2Res, int normalFormat);

    // A request names its channels through the user workflow of its render
    // parameters: the usages it selects among the description's outputs, and
    // the normal format of the key. Without a workflow nothing is cached.
    static QString cacheKey(const Tev::Assets::AssetReference* reference, const RenderParameters& parameters);
    virtual Usages cachedUsages(const Tev::Assets::AssetReference* reference, const RenderParameters& parameters,
                                const RenderableIODesc& description) const;
    virtual QFuture<CrucSurfaceList> loadFromCache(const Tev::Assets::AssetReference* reference,
                                                   const RenderParameters& parameters,
                                                   const RenderableIODesc& description) const;
    virtual QFuture<void> saveIntoCache(const QString& key, const RenderParameters& parameters,
                                        const CrucSurfaceList& results, const RenderableIODesc& description) const;

    // The same with the request's usages given: those the user workflow
    // selects among the asset's outputs, in output order. Custom and unset usages are never
    // looked up, nor usages whose channel is no plain file-name part.
    Usages cachedUsages(const QString& key, const Usages& usages) const;

    // CPU surfaces of the cached channels; for any engine type but 0 they are
    // also uploaded to the GPU before the future finishes. A channel file that
    // cannot be read is left out, with a warning.
    QFuture<CrucSurfaceList> loadFromCache(const QString& key, const Usages& usages, int engineType) const;

    // Writes the results whose usage is one of `usages` (names compared
    // ignoring case), unless all their files exist or the key is locked. The
    // lock is removed when the writing ends, whether it succeeded, failed or
    // was cancelled. An empty key stores nothing.
    QFuture<void> saveIntoCache(const QString& key, const Usages& usages, const CrucSurfaceList& results) const;

private:
    RenderableCacheFolderSetting m_setting;
};

// The process-wide controller: set by start-up, null before and after.
RenderableCacheController* renderableCacheController();
void setRenderableCacheController(RenderableCacheController* controller);

} // namespace Tev::RenderableBase
