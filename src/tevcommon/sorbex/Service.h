// The one process-wide object through which every graph of a cooked archive
// is rendered: it keeps one renderer per engine type, starts renders of
// prepared graph instances, turns each computed output into a surface, keeps
// the surfaces in the instance's result cache so unchanged outputs are not
// rendered again, and finishes the future once every expected output is in.
// Every operation runs on the UI thread, which owns all its maps.
#pragma once

#include "sorbex/GraphInstance.h"

#include "renderablebase/CrucSurface.h"
#include "renderablebase/RenderParameters.h"

#include <QFuture>
#include <QObject>

#include <cstdint>
#include <memory>

namespace Tev::Async {
class AsyncController;
}

namespace Tev::Sorbex {

class Renderer;

class Service : public QObject {
    Q_OBJECT
public:
    Service();
    ~Service() override;

    // Created on first use, on the UI thread.
    static Service& instance();

    // A one-off computation (an export's) leaves no surface of its own in
    // the instance's results: they are of a size the next request of the
    // instance, the view's, does not ask for.
    QFuture<RenderableBase::Results> computeGraph(const RenderableBase::EngineType& engineType,
                                                  const GraphInstanceSPtr& graphInstance,
                                                  const std::shared_ptr<Tev::Async::AsyncController>& operationState,
                                                  bool oneOff = false);
    // The renderer of engine type 2; throws off the UI thread.
    Renderer* initRenderer();
    void setMemoryBudget(uint64_t bytes);
    uint64_t memoryBudget();
    void shutdown();

    class Impl;
    Impl& impl() { return *m_impl; }

private:
    Impl* m_impl;
};

} // namespace Tev::Sorbex
