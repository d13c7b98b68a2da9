// The interface of every filter computed natively instead of as a graph: its
// IO description, the resolution and parameter values of a request, and the
// computation of its outputs from its input surfaces; with the helpers that
// match surfaces to the description's outputs by usage. A filter object is
// shared by every evaluation of its name, one evaluation at a time.
#pragma once

#include "renderablebase/CrucSurface.h"
#include "renderablebase/assets/RenderableAsset.h"

#include <QString>

#include <utility>
#include <vector>

namespace Tev::RenderableBase {
class OutputDesc;
class RenderableIODesc;
} // namespace Tev::RenderableBase

namespace Tev::Filters {

// Width and height handed to `setResolution`.
struct FilterSize {
    float width = 0.0f;
    float height = 0.0f;
};

class FilterBase {
public:
    using OutputMatch = std::pair<const Tev::RenderableBase::OutputDesc*, Tev::RenderableBase::CrucSurfaceSPtr>;

    FilterBase() = default;
    FilterBase(const FilterBase&) = delete;
    FilterBase& operator=(const FilterBase&) = delete;
    virtual ~FilterBase();

    // The defaults do nothing.
    virtual void setResolution(const FilterSize& size);
    virtual void setParameters(const Tev::RenderableBase::ParameterValues& values);
    // Built once by the filter's constructor and owned by the filter.
    virtual const Tev::RenderableBase::RenderableIODesc& getIODesc() const = 0;
    // The outputs keyed by the uids of the description's outputs.
    virtual Tev::RenderableBase::Results compute(const Tev::RenderableBase::Results& inputs) = 0;
    // False for a filter of a single image rather than a material's channels.
    virtual bool isMaterialFilter() const;

    // The first output whose usages hold the base usage name (case-sensitive), or null.
    const Tev::RenderableBase::OutputDesc* findOutputDesc(const QString& usageName) const;
    static const Tev::RenderableBase::OutputDesc* findOutputDesc(const QString& usageName,
                                                                 const Tev::RenderableBase::RenderableIODesc& ioDesc);
    // Puts the surface under the uid of the usage's output unless that uid is
    // taken; false when no output has the usage.
    bool addOutput(const QString& usageName, Tev::RenderableBase::Results& results,
                   const Tev::RenderableBase::CrucSurfaceSPtr& surface) const;
    // Each surface beside the output of its own usage; surfaces without one
    // are dropped. `results` ends empty.
    std::vector<OutputMatch> matchOutputs(Tev::RenderableBase::Results results) const;
};

} // namespace Tev::Filters
