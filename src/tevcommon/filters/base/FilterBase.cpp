/*
 * Supplies the defaults a native filter may keep and the matching between surfaces and described
 * outputs. Both addOutput and matchOutputs go through findOutputDesc, which compares resolved
 * usage names and answers from the filter's own description.
 */
#include "filters/base/FilterBase.h"

#include "renderablebase/descriptions/IODesc.h"
#include "renderablebase/descriptions/RenderableIODesc.h"

namespace Tev::Filters {

using Tev::RenderableBase::CrucSurfaceSPtr;
using Tev::RenderableBase::OutputDesc;
using Tev::RenderableBase::RenderableIODesc;
using Tev::RenderableBase::Results;

FilterBase::~FilterBase() = default;

void FilterBase::setResolution(const FilterSize&) {}

void FilterBase::setParameters(const Tev::RenderableBase::ParameterValues&) {}

bool FilterBase::isMaterialFilter() const
{
    return true;
}

const OutputDesc* FilterBase::findOutputDesc(const QString& usageName) const
{
    return findOutputDesc(usageName, getIODesc());
}

const OutputDesc* FilterBase::findOutputDesc(const QString& usageName, const RenderableIODesc& ioDesc)
{
    for (const OutputDesc* output : ioDesc.outputs.values()) {
        // Null entries are tolerated here, so a match never yields a null output.
        if (!output)
            continue;
        for (const Tev::RenderableBase::Usage& usage : output->usages.values())
            if (usage.resolvedName() == usageName)
                return output;
    }
    return nullptr;
}

bool FilterBase::addOutput(const QString& usageName, Results& results, const CrucSurfaceSPtr& surface) const
{
    const OutputDesc* output = findOutputDesc(usageName);
    if (!output)
        return false;
    results.emplace(output->uid.value(), surface);
    // True also when the uid was already taken and emplace left the earlier surface in place.
    return true;
}

std::vector<FilterBase::OutputMatch> FilterBase::matchOutputs(Results results) const
{
    std::vector<OutputMatch> matches;
    for (auto& entry : results) {
        // The usage is read through the surface pointer below, so empty entries have to be skipped
        // first.
        if (!entry.second)
            continue;
        // Two surfaces of one usage give two pairs with the same output; nothing is merged.
        if (const OutputDesc* output = findOutputDesc(entry.second->getUsage().resolvedName()))
            matches.emplace_back(output, std::move(entry.second));
    }
    results.clear();
    return matches;
}

} // namespace Tev::Filters
