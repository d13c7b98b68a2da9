/*
 * Keeps rendered surfaces in two nested hashes, the outer keyed by engine type and the inner by
 * the lowercased resolved usage name. Storing, finding and removing by usage all go through keyOf,
 * so spellings that differ in case meet in one entry.
 */
#include "sorbex/GraphInstanceResults.h"

namespace Tev::Sorbex {

GraphInstanceResults::~GraphInstanceResults() = default;

QString GraphInstanceResults::keyOf(const RenderableBase::Usage& usage)
{
    return usage.resolvedName().toLower();
}

RenderableBase::CrucSurfaceSPtr GraphInstanceResults::cachedSurface(RenderableBase::EngineType engineType,
                                                                    const RenderableBase::Usage& usage) const
{
    const auto byEngine = m_surfaces.constFind(engineType);
    // The const lookup gives a null surface for an engine with nothing cached and, unlike
    // operator[], leaves no empty table behind.
    if (byEngine == m_surfaces.constEnd())
        return {};
    return byEngine->value(keyOf(usage));
}

void GraphInstanceResults::cacheSurface(RenderableBase::EngineType engineType,
                                        const RenderableBase::CrucSurfaceSPtr& surface)
{
    if (surface)
        m_surfaces[engineType].insert(keyOf(surface->getUsage()), surface);
}

void GraphInstanceResults::uncacheSurface(RenderableBase::EngineType engineType, const RenderableBase::Usage& usage)
{
    const auto byEngine = m_surfaces.find(engineType);
    if (byEngine != m_surfaces.end())
        byEngine->remove(keyOf(usage));
}

// The order is the hash's own, so callers cannot rely on it.
std::vector<RenderableBase::CrucSurfaceSPtr> GraphInstanceResults::surfaces(RenderableBase::EngineType engineType) const
{
    std::vector<RenderableBase::CrucSurfaceSPtr> result;
    for (const RenderableBase::CrucSurfaceSPtr& surface : m_surfaces.value(engineType))
        result.push_back(surface);
    return result;
}

void GraphInstanceResults::clear(RenderableBase::EngineType engineType)
{
    m_surfaces.remove(engineType);
}

} // namespace Tev::Sorbex
