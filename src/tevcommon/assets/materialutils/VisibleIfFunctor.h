// Lets the engine framework's visible-if expressions read the current values
// of a renderable asset's parameters, so that the tweak list shows only the
// parameters whose condition holds. Holds the description and the values
// without owning them; used on the thread of the model that asks.
#pragma once

#include "nimbra/instances/VisibleIf.h"

#include "renderablebase/assets/RenderableAsset.h"

namespace Tev::RenderableBase {
class ParameterDesc;
class RenderableIODesc;
} // namespace Tev::RenderableBase

namespace Tev::MaterialUtils {

class VisibleIfFunctor : public Nimbra::VisibleIfFunctor {
public:
    VisibleIfFunctor(const Tev::RenderableBase::RenderableIODesc& description,
                     const Tev::RenderableBase::ParameterValues& values);

    bool isValid(const char* identifier) override;
    Nimbra::VisibleIf::Token operator()(const char* identifier, std::uint32_t component, bool& error) override;

    // By identifier, among the inputs first, then the parameters.
    const Tev::RenderableBase::ParameterDesc* find(const QString& identifier) const;

private:
    const Tev::RenderableBase::RenderableIODesc& m_description;
    const Tev::RenderableBase::ParameterValues& m_values;
};

// True without a condition, else the condition evaluated on the values.
bool isParameterVisible(const Tev::RenderableBase::ParameterDesc& parameter,
                        const Tev::RenderableBase::RenderableIODesc& description,
                        const Tev::RenderableBase::ParameterValues& values);

} // namespace Tev::MaterialUtils
