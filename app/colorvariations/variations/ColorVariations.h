// Colour variations of materials: the colours of an image become a preset of
// a material whose visible colour parameters take them, or, when the
// material has none, a new layer stack of the material under the built-in
// filter "Color Variation". Every variation is listed once in the results
// collection; the functions return its index there, -1 when nothing could be
// made. Main thread only, like the asset database they edit.
#pragma once

#include <QColor>
#include <QString>

#include <vector>

namespace Tev::Assets {
class AssetReference;
class CollectionAsset;
} // namespace Tev::Assets

namespace Tev::RenderableBase {
class RenderableAsset;
}

namespace Tev::Devazir {

using Colors = std::vector<QColor>;

// "collection://devazirWorkspace/Devazir results".
QByteArray devazirResultsCollectionId();
// The results collection, made on demand; null without an asset database.
Tev::Assets::CollectionAsset* getDevazirResultsCollection();

// By the kind of the source: a renderable asset, or a collection whose
// renderable members each get their variations (the result of the last one,
// 0 when there is none). Other sources: a warning and -1. An unsaved stack
// (or the temporary preset over one) is varied through a copy of its layers.
// On -1, `failure` (when given) says why for the user; the log has the details.
int generateAssetVariations(const Tev::Assets::AssetReference* source, const Colors& colors, bool onePresetPerColor,
                            Tev::Assets::CollectionAsset* results, const QString& singleVariationName,
                            const QString& multipleVariationName, const QString& variationComposition,
                            QString* failure = nullptr);

// One variation of all the colours, or one per colour named by the multiple
// name (its "%1" the colour's number from 0); a preset where one can be made,
// else a stack.
int generateMaterialVariations(Tev::RenderableBase::RenderableAsset& material, const Colors& colors,
                               bool onePresetPerColor, Tev::Assets::CollectionAsset* results,
                               const QString& singleVariationName, const QString& multipleVariationName,
                               const QString& variationComposition);

// A preset of the material whose visible colour parameters take the colours
// in order; an equal preset made before is used again.
int addColoredPreset(Tev::RenderableBase::RenderableAsset& material, const Colors& colors, const QString& name,
                     Tev::Assets::CollectionAsset* results);

// A new stack of the material under "Color Variation" with the colours set;
// named by the composition ("%1" the material's name, "%2" the name).
int createColorVariationNode(Tev::RenderableBase::RenderableAsset& material, const Colors& colors,
                             const QString& name, Tev::Assets::CollectionAsset* results,
                             const QString& variationComposition);

} // namespace Tev::Devazir
