// The engine service's cache of the surfaces last rendered for one graph
// instance: by engine type, then by channel usage (resolved names compared
// ignoring case). Used on the UI thread only; no lock.
#pragma once

#include "renderablebase/CrucSurface.h"
#include "renderablebase/RenderParameters.h"
#include "renderablebase/Usage.h"

#include <QHash>
#include <QString>

#include <vector>

namespace Tev::Sorbex {

class GraphInstanceResults {
public:
    GraphInstanceResults() = default;
    GraphInstanceResults(const GraphInstanceResults&) = delete;
    GraphInstanceResults& operator=(const GraphInstanceResults&) = delete;
    virtual ~GraphInstanceResults();

    RenderableBase::CrucSurfaceSPtr cachedSurface(RenderableBase::EngineType engineType,
                                                  const RenderableBase::Usage& usage) const;
    // Under the surface's own usage, replacing what was there.
    void cacheSurface(RenderableBase::EngineType engineType, const RenderableBase::CrucSurfaceSPtr& surface);
    void uncacheSurface(RenderableBase::EngineType engineType, const RenderableBase::Usage& usage);
    std::vector<RenderableBase::CrucSurfaceSPtr> surfaces(RenderableBase::EngineType engineType) const;
    void clear(RenderableBase::EngineType engineType);

private:
    static QString keyOf(const RenderableBase::Usage& usage);

    QHash<RenderableBase::EngineType, QHash<QString, RenderableBase::CrucSurfaceSPtr>> m_surfaces;
};

} // namespace Tev::Sorbex
