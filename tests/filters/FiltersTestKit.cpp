/*
 * Backs the built-in filter tests with a library, a render environment and a filter that records
 * what it is given. A request's values enter the probe through setResolution and setParameters,
 * which fill a pending record; compute completes that record with its inputs, stores it and
 * returns the tag as pixel values. The test thread steers this with hold, waitForComputes and
 * release, all meeting compute at one mutex and one condition variable. A RenderEnvironment has to
 * exist while evaluations run, because the dispatcher the chains use is its member.
 */
#include "FiltersTestKit.h"

#include "filters/controller/CppFilterController.h"

#include "sorbex/assets/SorbexAssetsRegistration.h"

#include "core/async/FutureChain.h"
#include "renderablebase/CrucSurface.h"
#include "renderablebase/WorkflowChannel.h"
#include "renderablebase/registration/RenderableBaseRegistration.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace FiltersTest {

using Tev::RenderableBase::CrucSurface;
using Tev::RenderableBase::CrucSurfaceSPtr;
using Tev::RenderableBase::Results;

FilterLibrary::FilterLibrary()
{
    // Runs for each library a test makes, so the registrations are repeated within one process.
    Tev::RenderableBase::registerTypes();
    Tev::RenderableBase::registerSurfaceMetaTypes();
    Tev::Sorbex::registerSorbexTypes();
    Tev::Filters::registerCppFilterAssetType();
}

Tev::Filters::CppFilterAsset* FilterLibrary::filterAsset(const QString& name)
{
    // Null when no asset has the id or when the asset found is of another type; callers check
    // before use.
    return qobject_cast<Tev::Filters::CppFilterAsset*>(
        service().getAssetById(Tev::Filters::CppFilterAsset::idOf(name)));
}

RenderEnvironment::RenderEnvironment()
{
    // Only the address of the member is handed over, so it has to be taken back before the member
    // is destroyed.
    Tev::Async::setDispatcher(&m_dispatcher);
    m_service.setCallSynchronizeAndRenderFromOwnContext(true);
}

RenderEnvironment::~RenderEnvironment()
{
    // Evaluations of a test end inside it; the steps their chains still take
    // (an evaluation goes on to its next request after its result) run here
    // while the dispatcher is set, on its thread and this one, until a round
    // of both starts none.
    quint64 steps = 0;
    do {
        m_dispatcher.waitForQuiet();
        // Read between the quiet and the posted events: an event that starts a step on the
        // dispatcher raises the count, say from 40 to 41, and forces another round.
        steps = m_dispatcher.stepsRun();
        QCoreApplication::sendPostedEvents();
        m_dispatcher.waitForQuiet();
    } while (m_dispatcher.stepsRun() != steps);
    // The destructor's body ends before the members go, so the pointer is cleared while the
    // dispatcher still exists.
    Tev::Async::setDispatcher(nullptr);
}

ProbeFilter::ProbeFilter(bool materialFilter)
    : m_materialFilter(materialFilter)
{
    m_ioDesc.addInput(builtInUsage("baseColor"), 0);
    m_ioDesc.addInput(builtInUsage("roughness"), 1);
    m_ioDesc.addOutput(builtInUsage("height"), OutputUid);
    m_ioDesc.updateParameterIndex();
}

ProbeFilter::~ProbeFilter() = default;

void ProbeFilter::setResolution(const Tev::Filters::FilterSize& size)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_resolutionCalls;
    // Starts a fresh record, so the resolution has to be set before the parameters; the other way
    // round the uids and the tag would be lost.
    m_pending = ProbeCall();
    m_pending.width = size.width;
    m_pending.height = size.height;
}

void ProbeFilter::setParameters(const Tev::RenderableBase::ParameterValues& values)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        m_pending.parameterUids.push_back(it.key());
    std::sort(m_pending.parameterUids.begin(), m_pending.parameterUids.end());
    // A request without a tag is recorded as -1.
    m_pending.tag = values.value(TagUid, -1).toInt();
}

const Tev::RenderableBase::RenderableIODesc& ProbeFilter::getIODesc() const
{
    return m_ioDesc;
}

Results ProbeFilter::compute(const Results& inputs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_started;
    // Counts this compute before comparing: with one already inside, m_running becomes 2 and the
    // maximum follows.
    m_mostAtOnce = std::max(m_mostAtOnce, ++m_running);
    // Announced before the wait below, so waitForComputes can return while this compute is still
    // held.
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return !m_held; });
    ProbeCall call = m_pending;
    for (const auto& entry : inputs) {
        call.inputUids.push_back(entry.first);
        // An empty input is listed in both uid lists but adds nothing to the other two vectors:
        // {0: surface, 1: null} gives two inputUids, one emptyInputUids and one inputsOnCpu.
        if (!entry.second) {
            call.emptyInputUids.push_back(entry.first);
            continue;
        }
        call.inputsOnCpu.push_back(entry.second->isCPU());
        // Stays -1 for a surface without a CPU copy or in a format other than PF_LUM32F.
        float first = -1.0f;
        if (entry.second->isCPU() && entry.second->getFormat() == int(Tev::Surfaces::PF_LUM32F))
            std::memcpy(&first, entry.second->getCPUSurface().data(), sizeof(float));
        call.firstValues.push_back(first);
    }
    // Only the uids are sorted; inputsOnCpu and firstValues keep the iteration order of the
    // inputs.
    std::sort(call.inputUids.begin(), call.inputUids.end());
    m_calls.push_back(call);
    const float tag = float(call.tag);
    lock.unlock();
    // A second evaluation running meanwhile would be counted.
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    lock.lock();
    --m_running;
    lock.unlock();
    return {{OutputUid, floatSurface(2, 2, Tev::Surfaces::PF_LUM32F, {tag, tag, tag, tag}, builtInUsage("height"))}};
}

void ProbeFilter::hold()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held = true;
}

void ProbeFilter::release()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held = false;
    m_changed.notify_all();
}

bool ProbeFilter::waitForComputes(int count, int milliseconds)
{
    // Counts from the probe's construction, not from the last call: waiting for a second compute
    // takes a count of 2.
    std::unique_lock<std::mutex> lock(m_mutex);
    // No event loop is needed meanwhile: the steps that lead to compute run
    // on the pool and the dispatcher's thread.
    return m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return m_started >= count; });
}

std::vector<ProbeCall> ProbeFilter::calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

int ProbeFilter::mostComputesAtOnce() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mostAtOnce;
}

int ProbeFilter::resolutionCalls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_resolutionCalls;
}

Tev::RenderableBase::Usage builtInUsage(const char* name)
{
    for (const Tev::RenderableBase::WorkflowChannel& channel : Tev::RenderableBase::builtInUsages())
        if (channel.usage().resolvedName() == QLatin1String(name))
            return channel.usage();
    // An unknown name, or one in other letter case, gives a default-constructed usage.
    return Tev::RenderableBase::Usage();
}

CrucSurfaceSPtr floatSurface(uint32_t width, uint32_t height, uint32_t format, const std::vector<float>& values,
                             const Tev::RenderableBase::Usage& usage, int colorSpace)
{
    Tev::Surfaces::Surface surface;
    surface.allocate(Tev::Surfaces::SurfaceDescription(width, height, format));
    // Floats per row as the surface lays it out; the values must hold at least height times this
    // many, since the copy reads them without a check.
    const std::size_t rowValues = surface.rowBytes() / sizeof(float);
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(surface.row(y), values.data() + std::size_t(y) * rowValues, rowValues * sizeof(float));
    return std::make_shared<CrucSurface>(std::move(surface), usage, colorSpace,
                                         Tev::Surfaces::isGrayscaleFormat(format));
}

} // namespace FiltersTest
