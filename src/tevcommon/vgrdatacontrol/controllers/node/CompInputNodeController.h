// The controller of an input node of a compositing graph: a node that stands
// for one connectable graph input (its entry). Its texts and output type come
// from the entry; a node whose entry is gone answers as a ghost. Changes of
// the entry's type or default value re-evaluate the node and what it feeds.
// Main thread only.
#pragma once

#include "vgrdatacontrol/controllers/node/CompNodeController.h"

#include <boost/signals2/connection.hpp>

#include <vector>

namespace Tev::VGRDataControl {

class EntryInputController;
class UsagesController;

class CompInputNodeController : public CompNodeController {
public:
    CompInputNodeController(const CompNodeBox& node, CompGraphController* graphController);
    ~CompInputNodeController() override;

    ConnectorType declaredOutputType(const std::string& outputIdentifier) const override;
    std::string outputIdentifier(std::uint32_t outputUid) const override;
    // The entry's identifier, its label and its help text.
    QString identifier() const override;
    QString label() const override;
    QString description() const override;
    const Tev::VGRData::Desc::Parameter* parameterDescription(const std::string& identifier) const override;
    bool isPrimaryInput(const std::string& inputIdentifier) const override;

    // Null when the node is detached or its entry is gone.
    EntryInputController* entryController() const;
    UsagesController* entryUsagesController() const;
    // Whether the entry is the graph's primary input.
    bool isPrimaryInput() const;

private:
    std::uint32_t entryUid() const;

    std::vector<boost::signals2::scoped_connection> m_entryConnections;
};

} // namespace Tev::VGRDataControl
