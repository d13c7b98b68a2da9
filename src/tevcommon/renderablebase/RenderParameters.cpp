/*
 * Unpacks render parameters by exact type, then by conversion, then falls back to defaults: an
 * invalid variant gives log2Res 10 and engine 2.
 */
#include "renderablebase/RenderParameters.h"

#include <mutex>

namespace Tev::RenderableBase {

RenderParameters RenderParameters::fromVariant(const QVariant& variant)
{
    const int type = qMetaTypeId<RenderParameters>();
    if (variant.userType() == type)
        return variant.value<RenderParameters>();
    // convert() changes the variant in place, so it needs a copy of the const argument.
    QVariant converted = variant;
    if (converted.isValid() && converted.convert(type))
        return converted.value<RenderParameters>();
    return RenderParameters();
}

void registerRenderParametersMetaType()
{
    static std::once_flag once;
    std::call_once(once, [] { qRegisterMetaType<RenderParameters>("Tev::RenderableBase::RenderParameters"); });
}

} // namespace Tev::RenderableBase
