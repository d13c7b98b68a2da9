// The asset of a renderable asset rendered with a fixed set of parameter
// values: a preset of a cooked archive, a preset file or a variation the user
// saved. It renders its source with its values added under the caller's, and
// never names another preset asset as its source: presets of presets are
// flattened onto the first asset of the chain. Main thread, like every asset.
#pragma once

#include "renderablebase/assets/RenderableAsset.h"
#include "renderablebase/presets/RenderablePreset.h"

#include "assets/LoadLocker.h"

#include <QString>

namespace Tev::SimpleAssets {

class RenderablePresetAsset : public Tev::RenderableBase::RenderableAsset {
    Q_OBJECT
public:
    enum Origin : qint32 { VGRAR = 0, VGRPRS = 1, Crucivel = 2, Unknown = 3 };
    Q_ENUM(Origin)

    static constexpr int ClassVersion = 100;
    static const QString& typeName();

    explicit RenderablePresetAsset(QObject* parent = nullptr);
    ~RenderablePresetAsset() override;

    const QString& assetTypeName() const override;
    const QString& assetKind() const override;
    bool fillDefaultMetaData(Tev::Assets::MetaData& metaData) override;
    // The preset's asset: its metadata starts from that asset's.
    const Tev::Assets::AssetReference* metaDataSource() const override;
    // A preset the archive describes is; one the user made is theirs.
    bool isMadeAgainFromItsFile() const override;
    void updateDependencies() override;
    QByteArray generateId() const override;
    void load() override;
    void unload() override;
    QStringList debugInfo() const override;
    // The source's description; null while the source is missing.
    Tev::RenderableBase::RenderableIODesc* getIODesc() override;
    const Tev::RenderableBase::ParameterValues& parameterValues() const override;
    bool fillPresetDefaultMetaData(const QString& presetName, Tev::Assets::MetaData& metaData) override;
    // The source's render with the preset's values under the caller's; a
    // cancelled future when the source is gone.
    QFuture<Tev::RenderableBase::Results> render(Tev::RenderableBase::RenderParameters parameters,
                                                 std::shared_ptr<Tev::Async::AsyncController> controller) override;

    // The source asset as a renderable asset, or null.
    Tev::RenderableBase::RenderableAsset* sourceAsset() const;

    Tev::Data::Field<Tev::RenderableBase::RenderablePreset*> preset;
    Tev::Data::Field<QString> presetName;
    Tev::Data::Field<qint32> origin;

private:
    Tev::Assets::LoadLocker m_sourceLock;
    mutable Tev::RenderableBase::ParameterValues m_values;
};

// Fills a new preset asset: its source (the first asset of a preset chain),
// its values (the chain's, overridden by `tweaks`), its name ("source -
// preset", or the source's name without preset name), origin and parent.
// Throws Exception<1, ParameterException> for the origin Unknown.
void createRenderablePresetAsset(RenderablePresetAsset& presetAsset, Tev::Assets::Asset& source,
                                 const Tev::RenderableBase::RenderablePreset::Values& tweaks,
                                 const QString& presetName, RenderablePresetAsset::Origin origin);

// Points a preset at an asset: at a preset asset's source with a copy of its
// values, else at the asset itself with no values.
void setPresetSource(Tev::RenderableBase::RenderablePreset& preset, const Tev::Assets::AssetReference* reference);

// The source reference of the preset asset a reference names; null for a
// null reference or when the asset is not a preset asset.
const Tev::Assets::AssetReference* presetSourceReference(const Tev::Assets::AssetReference* reference);

// The preset asset's part of the module registration.
void registerRenderablePresetAssetType();

} // namespace Tev::SimpleAssets
