/*
 * Finds the blend graphs by archive name in one shared folder. registerBlendPresetArchives() must
 * set that folder first; until then each lookup returns null. The per-mode functions and the
 * table's function pointers all end in blendPresetGraph(), which asks the asset database for the
 * archive and returns a copy of its first child's reference.
 */
#include "metacompositing/blend/BlendPresets.h"

#include "metacompositing/MetaCompositingLogger.h"

#include "assets/Asset.h"
#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"

#include "data/QObjectDeleteLater.h"

#include "core/files/FileUtils.h"

#include <QDir>

#include <memory>
#include <mutex>

namespace Tev::MetaCompositing {

namespace {

const char* const kTag = "BlendPresets";
const char* const kArchiveType = "Tev::Sorbex::SorbexArchiveAsset";

// Guards the folder, which one thread may set while others look up graphs.
std::mutex& folderMutex()
{
    static std::mutex mutex;
    return mutex;
}

QString& folderValue()
{
    static QString folder;
    return folder;
}

} // namespace

const std::vector<BlendPreset>& blendPresets()
{
    // Holds function pointers, so building the table touches neither the disk nor the database; an
    // archive is resolved when its function is called.
    static const std::vector<BlendPreset> presets = {
        {"blendAO", "ao_blend.vgrar", &blendAOPreset},
        {"blendColorId", "Color ID Blend.vgrar", &blendColorIdPreset},
        {"blendCurvature", "Curvature Blend.vgrar", &blendCurvaturePreset},
        {"blendCustomMask", "Custom Mask Blend.vgrar", &blendCustomMaskPreset},
        {"blendOpacity", "Opacity Blend.vgrar", &blendOpacityPreset},
        {"blendHeight", "height_blend.vgrar", &blendHeightPreset},
        {"blendOverwrite", "overwrite_blend.vgrar", &blendOverwritePreset},
    };
    return presets;
}

void registerBlendPresetArchives(const QUrl& folder)
{
    {
        // The lock ends before the loop, because blendPresetGraph() takes the same non-recursive
        // mutex through blendFolder() and would deadlock. A URL that is not a local file gives an
        // empty folder, which turns the lookups off.
        std::lock_guard<std::mutex> lock(folderMutex());
        folderValue() = folder.toLocalFile();
    }
    for (const char* archive : {"ao_blend.vgrar", "Color ID Blend.vgrar", "Curvature Blend.vgrar",
                                "Custom Mask Blend.vgrar", "height_blend.vgrar", "overwrite_blend.vgrar",
                                "Opacity Blend.vgrar"}) {
        // Called for its effect on the database, which creates the archive's reference and
        // discovers its children; the returned copy is dropped at once.
        std::unique_ptr<Tev::Assets::AssetReference, Tev::QObjectDeleteLater> graph(
            blendPresetGraph(QString::fromLatin1(archive)));
    }
}

QString blendFolder()
{
    std::lock_guard<std::mutex> lock(folderMutex());
    return folderValue();
}

Tev::Assets::AssetReference* blendPresetGraph(const QString& archiveFileName)
{
    auto* service = Tev::Assets::AssetDatabaseService::instance();
    const QString folder = blendFolder();
    // No log entry here, unlike for a missing archive: without a service or folder there is
    // nothing to look up yet.
    if (!service || folder.isEmpty())
        return nullptr;
    const QString path = QDir(folder).filePath(archiveFileName);
    if (!Tev::CrucBase::FileUtils::isExistingFile(path)) {
        metaCompositingLogger().warning(kTag) << "blendPresetGraph(): missing blend archive " << path;
        return nullptr;
    }
    // The database's own reference of the archive.
    const Tev::Assets::AssetReference* reference = nullptr;
    try {
        reference = service->getOrCreateReference(QUrl::fromLocalFile(path), QString::fromLatin1(kArchiveType));
    } catch (const std::exception& failure) {
        // A failing archive becomes a null result, so registration goes on with the remaining
        // ones.
        metaCompositingLogger().warning(kTag) << "blendPresetGraph(): " << failure.what();
        return nullptr;
    }
    Tev::Assets::Asset* archive = reference ? service->getAsset(reference) : nullptr;
    // The database may know the file under another asset type, whose children would not be the
    // expected graphs.
    if (!archive || archive->assetTypeName() != QLatin1String(kArchiveType))
        return nullptr;
    // The child list is filled by discovery, so this must come before children is read; it is
    // skipped when already done.
    if (!archive->areChildrenDiscovered())
        archive->discoverChildrenRecursively();
    if (archive->children.empty() || !archive->children[0])
        return nullptr;
    // A copy, because the caller deletes what it gets while the archive keeps its own reference.
    return archive->children[0]->cloneReference();
}

Tev::Assets::AssetReference* blendAOPreset()
{
    return blendPresetGraph(QStringLiteral("ao_blend.vgrar"));
}

Tev::Assets::AssetReference* blendColorIdPreset()
{
    return blendPresetGraph(QStringLiteral("Color ID Blend.vgrar"));
}

Tev::Assets::AssetReference* blendCurvaturePreset()
{
    return blendPresetGraph(QStringLiteral("Curvature Blend.vgrar"));
}

Tev::Assets::AssetReference* blendCustomMaskPreset()
{
    return blendPresetGraph(QStringLiteral("Custom Mask Blend.vgrar"));
}

Tev::Assets::AssetReference* blendOpacityPreset()
{
    return blendPresetGraph(QStringLiteral("Opacity Blend.vgrar"));
}

Tev::Assets::AssetReference* blendHeightPreset()
{
    return blendPresetGraph(QStringLiteral("height_blend.vgrar"));
}

Tev::Assets::AssetReference* blendOverwritePreset()
{
    return blendPresetGraph(QStringLiteral("overwrite_blend.vgrar"));
}

} // namespace Tev::MetaCompositing
