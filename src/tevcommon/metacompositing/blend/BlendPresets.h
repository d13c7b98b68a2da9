// The seven blend modes of the stack: cooked graph archives in the internal
// assets folder, each known by the preset key a blend node stores it under.
#pragma once

#include <QString>
#include <QUrl>

#include <vector>

namespace Tev::Assets {
class AssetReference;
}

namespace Tev::MetaCompositing {

struct BlendPreset {
    const char* key;
    const char* archive;
    // The archive's first graph, or null when the archive is missing or
    // holds no graph; the caller owns the reference.
    Tev::Assets::AssetReference* (*graph)();
};

// In the order a blend node is filled.
const std::vector<BlendPreset>& blendPresets();

void registerBlendPresetArchives(const QUrl& folder);
QString blendFolder();
Tev::Assets::AssetReference* blendPresetGraph(const QString& archiveFileName);

Tev::Assets::AssetReference* blendAOPreset();
Tev::Assets::AssetReference* blendColorIdPreset();
Tev::Assets::AssetReference* blendCurvaturePreset();
Tev::Assets::AssetReference* blendCustomMaskPreset();
Tev::Assets::AssetReference* blendOpacityPreset();
Tev::Assets::AssetReference* blendHeightPreset();
Tev::Assets::AssetReference* blendOverwritePreset();

} // namespace Tev::MetaCompositing
