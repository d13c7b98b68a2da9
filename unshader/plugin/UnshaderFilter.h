// The de-lighting filter: every input of its usage is brought to a float RGB
// image whose sides are whole tiles, de-lit by the pipeline on the compute
// device, and handed back at the input's own size under the single output.
// The pipeline, network and weights live for one computation only.
#pragma once

#include "filters/base/FilterBase.h"
#include "renderablebase/Usage.h"
#include "renderablebase/descriptions/RenderableIODesc.h"

#include <QString>

#include <cstdint>
#include <memory>

class UnshaderPipeline;

namespace Tev::Filters {

class UnshaderFilter : public FilterBase {
public:
    static constexpr unsigned int InputUid = 0;
    static constexpr unsigned int OutputUid = 1000;

    UnshaderFilter(const Tev::RenderableBase::Usage& usage, std::uint32_t budget);
    ~UnshaderFilter() override;

    const Tev::RenderableBase::RenderableIODesc& getIODesc() const override;
    Tev::RenderableBase::Results compute(const Tev::RenderableBase::Results& inputs) override;

    std::uint32_t budget() const { return m_budget; }
    // The weights file looked for first, and the folders of both places.
    static QString applicationWeightsPath();
    static QString applicationModelFolder();
    static QString defaultModelFolder();

private:
    std::unique_ptr<UnshaderPipeline> createPipeline() const;

    Tev::RenderableBase::Usage m_usage;
    std::uint32_t m_budget;
    Tev::RenderableBase::RenderableIODesc m_ioDesc;
};

} // namespace Tev::Filters
