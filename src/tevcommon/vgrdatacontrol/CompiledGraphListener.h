// Keeps the cooked assembly that a graph was read from alive for as long as
// the graph exists, so that later consumers can use the precompiled form.
#pragma once

#include "data/Listener.h"
#include "vgrdatacontrol/VGRASMDocument.h"

#include <memory>

namespace Tev::VGRDataControl {

class CompiledGraphListener : public Tev::Data::ListenerBase {
public:
    bool ownedByObject() const override { return true; }
    int priority() const override { return 0; }
    quint32 mask() const override { return 2; }
    void receive(const Tev::Data::DataMessage&) override {}

    void setCompiledData(std::shared_ptr<VGRASMDocument> document) { m_document = std::move(document); }
    const std::shared_ptr<VGRASMDocument>& compiledData() const { return m_document; }

private:
    std::shared_ptr<VGRASMDocument> m_document;
};

} // namespace Tev::VGRDataControl
