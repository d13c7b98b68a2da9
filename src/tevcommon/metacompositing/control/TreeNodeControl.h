// Filling and inspecting one stage of a layer stack: making a node a blend or
// material stage with its presets, moving its presets to newer asset
// versions, counting the material inputs a stage takes, comparing two
// versions of a node preset by preset, and adding child slots; also making a
// node a filter stage, an image stage or a pass-through stage.
#pragma once

#include "metacompositing/tree/TreeNode.h"

#include <QList>
#include <QSet>
#include <QString>

namespace Tev::Assets {
class AssetReference;
}

namespace Tev::RenderableBase {
class RenderableAsset;
class RenderableIODesc;
class RenderablePreset;
class UserWorkflow;
} // namespace Tev::RenderableBase

namespace Tev::MetaCompositing::TreeNodeControl {

void setBlend(TreeNode& node);
void setFilter(TreeNode& node, const Tev::Assets::AssetReference* filterDescReference);
void setImages(TreeNode& node, const QList<const Tev::Assets::AssetReference*>& imageReferences);
// A renderable preset asset gives its source and values, any other asset
// itself without values.
void setMaterial(TreeNode& node, const Tev::Assets::AssetReference* reference);
// A material stage of the pass-through asset of the description (or of the
// channels the workflow computes), without flavour.
void setPassThroughMaterial(TreeNode& node, const Tev::RenderableBase::RenderableIODesc& desc);
void setPassThroughMaterial(TreeNode& node, const Tev::RenderableBase::UserWorkflow& workflow);

bool updateNodeAssets(TreeNode& node, const QList<const Tev::Assets::AssetReference*>& references);
bool hasOutdatedAssets(const TreeNode& node);

int countMaterialInputs(Tev::RenderableBase::RenderableAsset& asset, const Tev::RenderableBase::RenderablePreset& preset);
int countMaterialInputs(const Tev::RenderableBase::RenderablePreset& preset);
int countMaterialInputs(const TreeNode& node);

void padChildren(TreeNode& node, qint64 index);

bool equal(const TreeNode& a, const TreeNode& b, QSet<QString>& changedKeys);
bool presetsEqual(const Tev::RenderableBase::RenderablePreset& a, const Tev::RenderableBase::RenderablePreset& b);
void addAllPresetKeys(const TreeNode& node, QSet<QString>& keys);

} // namespace Tev::MetaCompositing::TreeNodeControl
