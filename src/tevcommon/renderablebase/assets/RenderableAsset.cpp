/*
 * Supplies the defaults a renderable asset inherits for its parameter values and preset metadata.
 */
#include "renderablebase/assets/RenderableAsset.h"

namespace Tev::RenderableBase {

RenderableAsset::RenderableAsset(QObject* parent)
    : Asset(parent)
{
}

RenderableAsset::~RenderableAsset() = default;

const ParameterValues& RenderableAsset::parameterValues() const
{
    // A local static is initialised once even when threads race to the first call, and the
    // returned reference stays valid afterwards.
    static const ParameterValues empty = [] {
        ParameterValues values;
        values.reserve(8);
        return values;
    }();
    return empty;
}

bool RenderableAsset::fillPresetDefaultMetaData(const QString& presetName, Tev::Assets::MetaData& metaData)
{
    Q_UNUSED(presetName);
    return fillDefaultMetaData(metaData);
}

} // namespace Tev::RenderableBase
