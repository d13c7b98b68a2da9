// For one graph instance rendered by a renderer: where each input and output
// went in the linked binary. Every entry follows its description uid to the
// uid the linker gave it (linked uid) and to its position in the engine
// handle (engine index, -1 until a link resolved it).
#pragma once

#include "nimbra/Memory.h"
#include "nimbra/linking/OutputFormatOverride.h"

#include <cstdint>

namespace Nimbra {

class GraphInstance;

namespace Details {

class UidTables {
public:
    struct InputEntry {
        std::uint32_t uid = 0;
        std::uint32_t linkedUid = 0;
        std::int32_t engineIndex = -1;
    };

    struct OutputEntry {
        std::uint32_t uid = 0;
        std::uint32_t linkedUid = 0;
        std::int32_t engineIndex = -1;
        // Copied in from the graph state when a job is prepared.
        OutputFormatOverride formatOverride;
        // Requested by the job batch being prepared.
        bool passMark = false;
        std::int32_t descFormat = 0;
        std::int32_t descMipmaps = 0;
        // The package's format options changed the description's format.
        bool descFormatChanged = false;
    };

    // One entry per input and per output instance, in the instance's order.
    explicit UidTables(const GraphInstance& instance);
    UidTables(const UidTables&) = delete;
    UidTables& operator=(const UidTables&) = delete;

    // Before the graph is pushed to the linker: every linked uid is the uid
    // again and no engine index is known.
    void reset();
    // After a link that left the graph out: no entry matches a uid of the
    // binary (0 is none's), so none takes another graph's engine index.
    void detach();
    void markLinked() { linked = true; }
    void clearMarks();

    // First entry of that uid in uid order, or null.
    InputEntry* findInput(std::uint32_t uid);
    OutputEntry* findOutput(std::uint32_t uid);

    Vector<InputEntry>& inputs() { return m_inputs; }
    const Vector<InputEntry>& inputs() const { return m_inputs; }
    Vector<OutputEntry>& outputs() { return m_outputs; }
    const Vector<OutputEntry>& outputs() const { return m_outputs; }
    // The same entries sorted by uid (unsigned, ascending).
    const Vector<InputEntry*>& inputsByUid() const { return m_inputsByUid; }
    const Vector<OutputEntry*>& outputsByUid() const { return m_outputsByUid; }

    // Set when the engine indices were resolved after a link; cleared by the
    // job processing.
    bool linked = false;

private:
    // Sized once at construction, so the pointers below stay valid.
    Vector<InputEntry> m_inputs;
    Vector<OutputEntry> m_outputs;
    Vector<InputEntry*> m_inputsByUid;
    Vector<OutputEntry*> m_outputsByUid;
};

using UidTablesPtr = FrameworkPtr<UidTables>;

} // namespace Details

} // namespace Nimbra
