// The base of every asset that can produce images (stacks, graph materials
// and filters, images, presets, built-in filters): it adds to the asset its
// IO description, its parameter values, the default metadata of one of its
// presets and rendering. Callers that know an asset only by id cast it to
// this class and use these four.
#pragma once

#include "renderablebase/CrucSurface.h"
#include "renderablebase/RenderParameters.h"

#include "assets/Asset.h"

#include <QFuture>
#include <QHash>
#include <QVariant>

#include <cstdint>
#include <memory>

namespace Tev::Async {
class AsyncController;
}

namespace Tev::RenderableBase {

class RenderableIODesc;

using ParameterValues = QHash<uint32_t, QVariant>;

class RenderableAsset : public Tev::Assets::Asset {
    Q_OBJECT
public:
    explicit RenderableAsset(QObject* parent = nullptr);
    ~RenderableAsset() override;

    // The asset's description of its parameters, inputs and outputs; owned by the asset.
    virtual RenderableIODesc* getIODesc() = 0;
    // The values the asset sets on its parameters; by default one empty map
    // shared by every asset, which any thread may read.
    virtual const ParameterValues& parameterValues() const;
    // By default the asset's own default metadata; the preset name is not used.
    virtual bool fillPresetDefaultMetaData(const QString& presetName, Tev::Assets::MetaData& metaData);
    // Called on the main thread; each implementation decides where its work runs.
    virtual QFuture<Results> render(RenderParameters parameters,
                                    std::shared_ptr<Tev::Async::AsyncController> controller) = 0;
};

} // namespace Tev::RenderableBase
