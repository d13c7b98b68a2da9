/*
 * Stores an asset reference with its parameter values, replacing the reference only when it
 * differs.
 */
#include "renderablebase/presets/RenderablePreset.h"

#include "data/QObjectDeleteLater.h"

namespace Tev::RenderableBase {

using Tev::Data::SerializableFieldBase;

RenderablePreset::RenderablePreset(QObject* parent)
    : SerializableData(true, parent)
    , assetRef(this, QStringLiteral("assetRef"), SerializableFieldBase::SendEvent)
    , tweaks(this, QStringLiteral("tweaks"), SerializableFieldBase::SendEvent)
{
    m_effectiveValues.reserve(8);
}

RenderablePreset::~RenderablePreset() = default;

void RenderablePreset::set(const Tev::Assets::AssetReference* reference, const Values& values)
{
    Tev::Assets::AssetReference* previous = assetRef.value();
    if (!Tev::Assets::AssetReference::equals(previous, reference)) {
        // The field gets its new value before the old reference is scheduled for deletion, so it
        // does not point at an object on its way out. A null reference empties the field.
        assetRef = reference ? reference->cloneReference(this) : nullptr;
        Tev::QObjectDeleteLater()(previous);
    }
    tweaks.clear();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        tweaks.insert(it.key(), it.value());
}

} // namespace Tev::RenderableBase
