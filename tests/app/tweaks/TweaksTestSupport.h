// Helpers of the tweak panel tests: the graph "tweakable" of a package cooked
// by cruccooker from tests/data/app/tweaks/tweakable.vgr (parameters in the
// groups "Surface", "", "Layout", "Surface", a combo box whose visible-if
// reads the roughness, an image parameter, "workflow_type" and a parameter
// of the "Channels" group), presets on it, temporary preset assets, and
// stage assets with parameters a test names; over the render fixture of the
// layer-stack tests (a GL surface service and the engine).
#pragma once

#include "RenderFixture.h"

#include "metacompositing/asset/TreeAsset.h"

#include "renderablebase/presets/RenderablePreset.h"

#include "simpleassets/RenderablePresetAsset.h"

#include "assets/LoadLocker.h"

#include "support/QtPrinters.h"

#include <QAbstractItemModel>
#include <QStringList>

#include <memory>

namespace TweaksTest {

class TweaksFixture : public MetaCompositingTest::RenderFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // A preset naming the asset, with the values.
    static std::unique_ptr<Tev::RenderableBase::RenderablePreset> presetOn(
        const Tev::Assets::Asset& asset, const Tev::RenderableBase::RenderablePreset::Values& values = {});
    // A temporary preset asset over the asset, known to the service only.
    Tev::SimpleAssets::RenderablePresetAsset* temporaryPresetAsset(Tev::Assets::Asset& source);
    // A stage asset whose parameters are (identifier, type) in order, uids 1, 2, ...
    MetaCompositingTest::StageAsset* stageWith(
        const QByteArray& id, const QList<QPair<QString, Tev::RenderableBase::ParameterDesc::Type>>& parameters);

    // The stack of a photograph with "Image to Material" over it, known to the
    // service, and a temporary preset asset over it, as a document shows it.
    Tev::MetaCompositing::TreeAsset* onePhotoStack();
    Tev::SimpleAssets::RenderablePresetAsset* onePhotoDocument();
    // The user's "PBR Metallic / Roughness" workflow: six channels.
    static Tev::RenderableBase::UserWorkflowSPtr metallicRoughness();

    Tev::RenderableBase::RenderableAsset* graph = nullptr;
    unsigned int uidOf(const QString& identifier) const;

private:
    Tev::Assets::LoadLocker m_graphLock;
};

// The row of the first parameter with the identifier, or -1.
int rowOf(const QAbstractItemModel& model, const QString& identifier);
// The identifiers of a model's rows in order.
QStringList identifiers(const QAbstractItemModel& model);

} // namespace TweaksTest
