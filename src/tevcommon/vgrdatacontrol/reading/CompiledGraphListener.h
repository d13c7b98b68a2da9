// Keeps the cooked assembly that a graph was read from alive for as long as
// the graph exists: the graph controllers report such a graph as compiled
// and not editable, and the cooker takes it from the held assembly bytes.
// Owned by the graph; at most one per graph; main thread only.
#pragma once

#include "data/tree/BaseObject.h"
#include "data/listeners/Listener.h"
#include "data/SecuredObject.h"
#include "vgrdatacontrol/reading/VGRASMDocument.h"

#include <memory>

namespace Tev::VGRDataControl {

// The cooked assembly record: the assembly's bytes and its parsed
// description.
using CookedAssemblyRecord = VGRASMDocument;

class CompiledGraphListener : public Tev::Data::ListenerBase {
public:
    explicit CompiledGraphListener(Tev::Data::BaseObject* object) : m_object(object) {}
    ~CompiledGraphListener() override;
    CompiledGraphListener(const CompiledGraphListener&) = delete;
    CompiledGraphListener& operator=(const CompiledGraphListener&) = delete;

    bool ownedByObject() const override { return true; }
    int priority() const override { return 0; }
    // Offered attribute changes, which it ignores.
    quint32 mask() const override { return 2; }
    void receive(const Tev::Data::DataMessage&) override {}

    // The object's listener, or null; never attaches one.
    static CompiledGraphListener* find(const Tev::Data::BaseObject& object);
    // The object's listener, attached on first use.
    static CompiledGraphListener* fromObject(Tev::Data::BaseObject& object);

    // An empty pointer releases the held record and makes the graph an
    // ordinary one again.
    void setAssembly(const std::shared_ptr<CookedAssemblyRecord>& assembly) { m_assembly = assembly; }
    const std::shared_ptr<CookedAssemblyRecord>& assembly() const { return m_assembly; }
    bool holdsAssembly() const { return m_assembly != nullptr; }

private:
    Tev::Data::SecuredPtr<Tev::Data::BaseObject> m_object;
    std::shared_ptr<CookedAssemblyRecord> m_assembly;
};

} // namespace Tev::VGRDataControl
