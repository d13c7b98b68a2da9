// What the built-in filter tests share: the process-wide asset database on a
// temporary data folder with the filter types registered; the asynchronous
// dispatcher and a surface service driven by its own-context worker; a probe
// filter that records what the evaluation manager hands it and can hold its
// compute until the test lets it go; and CPU surfaces made from values.
#pragma once

#include "../simpleassets/SimpleAssetsTestKit.h"

#include "filters/base/FilterBase.h"
#include "filters/controller/CppFilterAsset.h"

#include "core/async/AsyncEventDispatcher.h"
#include "image/core/Surface.h"
#include "renderablebase/CrucSurfaceService.h"
#include "renderablebase/Usage.h"
#include "renderablebase/descriptions/RenderableIODesc.h"

#include <QFuture>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace FiltersTest {

class FilterLibrary : public SimpleAssetsTest::ImageLibrary {
public:
    FilterLibrary();
    // The asset of a registered name.
    Tev::Filters::CppFilterAsset* filterAsset(const QString& name);
};

// The dispatcher of the chains and the surface service of the GL transfers.
class RenderEnvironment {
public:
    RenderEnvironment();
    ~RenderEnvironment();
    RenderEnvironment(const RenderEnvironment&) = delete;
    RenderEnvironment& operator=(const RenderEnvironment&) = delete;

private:
    Tev::CrucBase::AsyncEventDispatcher_ m_dispatcher;
    Tev::RenderableBase::CrucSurfaceService m_service;
};

// One call of the probe's compute, as it saw it.
struct ProbeCall {
    float width = 0.0f;
    float height = 0.0f;
    int tag = -1; // the parameter value under ProbeFilter::TagUid
    std::vector<uint32_t> parameterUids;
    std::vector<uint32_t> inputUids;
    std::vector<uint32_t> emptyInputUids;
    // Of each non-empty input, whether it had a CPU copy and its first value.
    std::vector<bool> inputsOnCpu;
    std::vector<float> firstValues;
};

// Declares image inputs 0 and 1 and the output 1000 ("height"); gives a 2 × 2
// one-channel float surface holding the tag.
class ProbeFilter : public Tev::Filters::FilterBase {
public:
    static constexpr uint32_t TagUid = 77;
    static constexpr uint32_t OutputUid = 1000;

    explicit ProbeFilter(bool materialFilter = true);
    ~ProbeFilter() override;

    void setResolution(const Tev::Filters::FilterSize& size) override;
    void setParameters(const Tev::RenderableBase::ParameterValues& values) override;
    const Tev::RenderableBase::RenderableIODesc& getIODesc() const override;
    Tev::RenderableBase::Results compute(const Tev::RenderableBase::Results& inputs) override;
    bool isMaterialFilter() const override { return m_materialFilter; }

    // compute waits while held.
    void hold();
    void release();
    // Until `count` computes have begun (and wait while held); false on time-out.
    bool waitForComputes(int count, int milliseconds = 20000);
    std::vector<ProbeCall> calls() const;
    int resolutionCalls() const;
    int mostComputesAtOnce() const;

private:
    Tev::RenderableBase::RenderableIODesc m_ioDesc;
    bool m_materialFilter;
    mutable std::mutex m_mutex; // guards everything below; compute and the test thread meet here
    std::condition_variable m_changed;
    bool m_held = false;
    int m_started = 0;
    int m_resolutionCalls = 0;
    int m_running = 0;
    int m_mostAtOnce = 0;
    ProbeCall m_pending;
    std::vector<ProbeCall> m_calls;
};

Tev::RenderableBase::Usage builtInUsage(const char* name);

// A CPU surface of the values, row by row, `channels` per pixel, in the
// colour space given (linear unless told).
Tev::RenderableBase::CrucSurfaceSPtr floatSurface(uint32_t width, uint32_t height, uint32_t format,
                                                  const std::vector<float>& values,
                                                  const Tev::RenderableBase::Usage& usage, int colorSpace = 2);

// Runs the event loop until the future finished; false on time-out.
template <class T>
bool waitFor(const QFuture<T>& future, int milliseconds = 60000);

} // namespace FiltersTest

#include "support/TestSupport.h"

template <class T>
bool FiltersTest::waitFor(const QFuture<T>& future, int milliseconds)
{
    return Tev::Test::waitUntil([&] { return future.isFinished(); }, milliseconds);
}
