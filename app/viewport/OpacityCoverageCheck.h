// Tells whether an opacity texture is 1 at every texel, read back on a
// thread of its own with a context of the share group: the read passes the
// OpenGL gate, which the GUI thread must never wait for (behind a 3D frame
// or an engine step it would stand still for seconds), and it waits for the
// render that made the texture. Asked and answered on the thread that made
// the check; a later question makes the answers to the earlier ones moot,
// and those are dropped.
#pragma once

#include "renderablebase/CrucSurface.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

class QOffscreenSurface;
class QThread;

namespace Tev::CrucGUI {

class OpacityCoverageReader;

class OpacityCoverageCheck : public QObject {
    Q_OBJECT
public:
    explicit OpacityCoverageCheck(QObject* parent = nullptr);
    ~OpacityCoverageCheck() override;

    // `answer(hidesNothing)` comes later on this object's thread, unless
    // another question or a cancel comes first.
    void ask(const Tev::RenderableBase::CrucSurfaceSPtr& surface, std::function<void(bool)> answer);
    // The question asked last goes unanswered.
    void cancel();

private:
    void onAnswer(std::uint64_t question, bool hidesNothing);

    // Made on this thread: an offscreen surface may need the GUI thread.
    std::unique_ptr<QOffscreenSurface> m_surface;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<OpacityCoverageReader> m_reader;
    std::function<void(bool)> m_answer;
    std::uint64_t m_question = 0;
};

} // namespace Tev::CrucGUI
