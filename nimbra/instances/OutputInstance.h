// The live side of one output of a graph instance: whether it is computed,
// whether it is out of date, the format the host asked for, and the queue of
// render tokens through which its results reach the host.
//
// Threads: the host pushes and sets formats from one thread. The queue of
// tokens is also read by the host's output callback on the render thread (it
// grabs the result there while the next run of the instance is pushed), so
// its own mutex guards it; the tokens guard their result slots.
#pragma once

#include "nimbra/description/GraphDesc.h"
#include "nimbra/Memory.h"
#include "nimbra/rendering/RenderResult.h"
#include "nimbra/rendering/RenderToken.h"

#include <cstdint>
#include <deque>
#include <mutex>

namespace Nimbra {

class GraphInstance;

// A format the host asks for in place of the description's.
struct OutputFormat {
    struct Component {
        // 0xFFFFFFFF this output itself, 0 no source, else another output's uid.
        std::uint32_t sourceOutputUid = 0xFFFFFFFFu;
        std::int32_t sourceComponent = 0;
        float rangeMin = 0.0f;
        float rangeMax = 1.0f;
    };

    OutputFormat();

    std::int32_t format = -1;  // engine pixel format; -1 keeps the description's
    std::int32_t mipmaps = -1; // -1 keeps the description's
    std::int32_t linkerOptions[3] = {0, -1, -1};
    Component components[4]; // red, green, blue, alpha
};

constexpr std::uint32_t OutputFormatSelf = 0xFFFFFFFFu;

// The 37 channel use names in index order.
const char* const* getChannelUseNames();

class OutputInstance {
public:
    OutputInstance(const OutputDesc* desc, GraphInstance* graphInstance, bool addedOutput);
    OutputInstance(const OutputInstance&) = delete;
    OutputInstance& operator=(const OutputInstance&) = delete;
    ~OutputInstance();

    // Marks this output and every output taking a component from it.
    void invalidate();
    bool takeDirty();
    void queueToken(const Details::RenderTokenSPtr& token);
    // The oldest available result, owned by the caller (end it with
    // Details::destroyObject), or null.
    RenderResultBase* grabResult();
    // Drops the queued image results made by the engine binding of that uid.
    void releaseImageResults(std::uint32_t engineUid);
    // Image outputs only; a component naming no output of this graph instance
    // is stored with source 0.
    void setFormatOverride(const OutputFormat& format);

    const OutputDesc* desc() const { return m_desc; }
    GraphInstance* graphInstance() const { return m_graphInstance; }
    bool isDirty() const { return m_dirty; }
    bool isAddedOutput() const { return m_addedOutput; }
    const OutputFormat& formatOverride() const { return m_formatOverride; }
    bool isFormatOverrideSet() const { return m_formatOverrideSet; }
    const Vector<OutputInstance*>& dependents() const { return m_dependents; }
    std::size_t pendingResultCount() const;

    bool enabled = true;

private:
    const OutputDesc* m_desc;
    GraphInstance* m_graphInstance;
    bool m_dirty = true;
    mutable std::mutex m_pendingMutex; // guards m_pendingResults
    std::deque<Details::RenderTokenSPtr, aligned_allocator<Details::RenderTokenSPtr>> m_pendingResults;
    OutputFormat m_formatOverride;
    bool m_formatOverrideSet = false;
    bool m_addedOutput;
    Vector<OutputInstance*> m_dependents;
};

using OutputInstancePtr = FrameworkPtr<OutputInstance>;

} // namespace Nimbra
