// One processing pass's road to the live engine handle: the job batches push
// their input values and output requests through it, it remembers which
// inputs and outputs took part, announces them to the engine as hints at the
// end and starts the engine on the calling thread.
//
// Render thread only; it uses the binding's handle without the binding's
// lock, since only the link step on this same thread swaps the handle.
#pragma once

#include "nimbra/Memory.h"

#include <cstdint>

namespace Nimbra::Details {

class Engine;
class JobBatch;

class EnginePushBatch {
public:
    // With `flush`, the handle's queued work is dropped first.
    EnginePushBatch(Engine& binding, bool flush);
    EnginePushBatch(const EnginePushBatch&) = delete;
    EnginePushBatch& operator=(const EnginePushBatch&) = delete;

    // True when a value reached the engine.
    bool pushInput(std::uint32_t engineInput, std::uint32_t typeWord, const void* value);
    // False when the engine refused the request.
    bool pushOutputs(const Vector<std::uint32_t>& engineOutputs);
    // The hints, then the engine renders on this thread; the start's answer
    // (0 when it ran).
    std::uint32_t start();

    Engine& binding() const { return m_binding; }
    void setJobUserData(JobBatch* batch) { m_jobUserData = batch; }

private:
    Engine& m_binding;
    Vector<std::uint32_t> m_pushedOutputs;
    Vector<std::uint32_t> m_hintedInputs;
    JobBatch* m_jobUserData = nullptr;
};

} // namespace Nimbra::Details
