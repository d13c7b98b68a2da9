// The shared token of one output in one render job: the job stores the
// output's result in it on the render thread, and the output instance's queue
// keeps it until the host takes the result.
//
// Shared between the host's thread and the render thread: the result slot is
// exchanged atomically, so storing and taking never lose or duplicate a
// result; the counts are atomic as well, since a cancel from the host's
// thread may meet a grab on the render thread.
#pragma once

#include "nimbra/Memory.h"
#include "nimbra/rendering/RenderResult.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Nimbra::Details {

class RenderToken {
public:
    RenderToken() = default;
    RenderToken(const RenderToken&) = delete;
    RenderToken& operator=(const RenderToken&) = delete;
    // Destroys a result still held.
    ~RenderToken();

    // Takes the result over; an older result not yet taken is destroyed.
    void store(RenderResultBase* result);
    // The queue entry may go: its result was delivered and taken, or another
    // queue entry also holds the token (then one is counted off), or no job
    // entry refers to it any more.
    bool canDropQueueEntry();
    // The result, now owned by the caller, while a job entry still refers to
    // the token; else null.
    RenderResultBase* take();
    // Destroys a held image result of the binding with that uid, which
    // releases its texture through the binding.
    bool dropResultOfEngine(std::uint32_t engineUid);

    bool filled() const { return m_filled.load(); }
    // A requeued copy of the request: one more output queue entry holds the
    // token and one more request waits for it.
    void addHolder()
    {
        ++m_holders;
        ++m_live;
    }
    // A job entry that referred to the token was cancelled.
    void dropLive();
    std::uint64_t holders() const { return m_holders; }
    std::uint64_t live() const { return m_live; }

private:
    std::atomic<RenderResultBase*> m_result{nullptr};
    std::atomic<bool> m_filled{false};
    std::atomic<std::uint64_t> m_holders{1};
    std::atomic<std::uint64_t> m_live{1};
};

using RenderTokenSPtr = std::shared_ptr<RenderToken>;

// In one block of framework memory with its counts.
RenderTokenSPtr makeRenderToken();

} // namespace Nimbra::Details
