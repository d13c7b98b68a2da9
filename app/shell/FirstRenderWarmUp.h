// Renders once the stack a first photograph makes (Image to Material over a
// small made-up photograph, Base Material on top) at the document's
// resolution and workflow, so that the engine links the programs of those
// graphs and the software rasteriser compiles their shader variants on the
// engine's own render thread and context before the user's first import,
// which then meets them built. An import that comes meanwhile queues behind
// it on that thread and reuses what it built. Its channels are kept only for
// the views to take the forms of. Main thread only.
#pragma once

#include "renderablebase/CrucSurface.h"
#include "renderablebase/RenderParameters.h"

#include <QFutureWatcher>
#include <QObject>
#include <QTemporaryDir>

#include <memory>

namespace Tev::Async {
class AsyncController;
}

namespace Tev::MetaCompositing {
class TreeAsset;
}

namespace Tev::CrucGUI {

class FirstRenderWarmUp : public QObject {
    Q_OBJECT
public:
    explicit FirstRenderWarmUp(QObject* parent = nullptr);
    // Cancels a render in progress and waits for it to stop.
    ~FirstRenderWarmUp() override;

    // Builds the stack and starts its render; false (with a log line) when
    // the photograph cannot be written or a graph of the stack is missing,
    // and `finished` then comes at once.
    bool start(const Tev::RenderableBase::RenderParameters& parameters);
    bool isFinished() const { return m_finished; }
    // The channels the render made, once it has ended; given away, for the
    // views whose stand-ins take their forms.
    Tev::RenderableBase::Results takeChannels() { return std::move(m_channels); }

signals:
    void finished();

private:
    void finish();

    QTemporaryDir m_folder;
    std::unique_ptr<Tev::MetaCompositing::TreeAsset> m_stack;
    std::shared_ptr<Tev::Async::AsyncController> m_controller;
    QFutureWatcher<Tev::RenderableBase::Results> m_render;
    Tev::RenderableBase::Results m_channels;
    bool m_finished = false;
};

} // namespace Tev::CrucGUI
