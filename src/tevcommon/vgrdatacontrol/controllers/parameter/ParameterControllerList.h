// The parameter controllers of one object that has parameters (a graph, a
// compositing node's body or an FX-map data block), one per shown parameter
// description, in building order. Re-emits their changes with the
// parameter's identifier and finds the list of any parameter's owner through
// a table of owner kinds that the owners' controllers fill. Kept by the
// owner's controller; main thread only.
#pragma once

#include "data/tree/BaseObject.h"
#include "data/SecuredObject.h"
#include "vgrdata/content/Parameter.h"
#include "vgrdata/library/ParametersSet.h"

#include <QList>

#include <boost/signals2/signal.hpp>
#include <boost/signals2/trackable.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Tev::VGRDataControl {

class ParameterController;

class ParameterControllerList : public boost::signals2::trackable {
public:
    using OwnerBox = Tev::Data::SecuredPtr<Tev::Data::BaseObject>;
    using Sets = std::vector<Tev::VGRData::Desc::ParametersSetSPtr>;

    // The kinds of owners, tested in this order by their content class.
    enum class OwnerKind { Graph, CompInstance, CompFilter, CompInputBridge, FxMapData };
    // The list kept for one owner of that kind, or null.
    using OwnerLookup = std::function<ParameterControllerList*(Tev::Data::BaseObject& owner)>;

    // `linked` goes to every controller's modifier (whether the filter of a
    // filter or instance node has a primary input; false for other owners).
    ParameterControllerList(const OwnerBox& owner, const Sets& sets, bool linked);
    ParameterControllerList(const ParameterControllerList&) = delete;
    ParameterControllerList& operator=(const ParameterControllerList&) = delete;
    // Deletes the controllers without a signal.
    ~ParameterControllerList();

    void build(const Sets& sets, bool linked);
    void rebuild(const Sets& sets, bool linked);

    const QList<ParameterController*>& controllers() const { return m_controllers; }
    ParameterController* findByIdentifier(const std::string& identifier) const;
    ParameterController* findByIdentifierAndKind(const std::string& identifier, int32_t kind) const;
    ParameterController* findByParameter(const Tev::Data::SecuredPtr<Tev::VGRData::Content::Parameter>& parameter) const;

    // The list of the controller of the object that owns a parameter list;
    // null for an owner kind without a lookup.
    static ParameterControllerList* forParameterOwner(const OwnerBox& owner);
    // Installed by the controllers of each owner kind; an empty lookup
    // removes it.
    static void setOwnerLookup(OwnerKind kind, OwnerLookup lookup);

    boost::signals2::signal<void(unsigned int)> parameterAdded;
    // Emitted before the controller at that index is deleted.
    boost::signals2::signal<void(unsigned int)> parameterRemoved;
    boost::signals2::signal<void(const std::string& identifier)> parameterChanged;

private:
    void onControllerChanged(const std::string& identifier);

    QList<ParameterController*> m_controllers;
    OwnerBox m_owner;
};

} // namespace Tev::VGRDataControl
