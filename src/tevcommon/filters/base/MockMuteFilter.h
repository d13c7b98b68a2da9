// The filter that stands in for a name nobody registered: an empty
// description, and no outputs whatever the inputs.
#pragma once

#include "filters/base/FilterBase.h"

#include "renderablebase/descriptions/RenderableIODesc.h"

namespace Tev::Filters {

class MockMuteFilter : public FilterBase {
public:
    MockMuteFilter();
    ~MockMuteFilter() override;

    const Tev::RenderableBase::RenderableIODesc& getIODesc() const override;
    Tev::RenderableBase::Results compute(const Tev::RenderableBase::Results& inputs) override;

private:
    Tev::RenderableBase::RenderableIODesc m_ioDesc;
};

} // namespace Tev::Filters
