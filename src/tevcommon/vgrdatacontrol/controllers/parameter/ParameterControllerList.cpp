/*
 * Builds and owns one controller for each parameter description to be shown, and passes their
 * changes on with the identifier added. A table shared by the whole process maps each kind of
 * owner to a function that finds its list. ParameterController::fromParameter uses it to get from
 * a parameter to its owner's list, and then searches that list with findByParameter.
 */
#include "vgrdatacontrol/controllers/parameter/ParameterControllerList.h"

#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/FxMap.h"
#include "vgrdata/content/Graph.h"
#include "vgrdatacontrol/controllers/parameter/ParameterController.h"

#include <boost/bind/bind.hpp>

#include <map>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;
namespace Desc = Tev::VGRData::Desc;

namespace {

std::map<ParameterControllerList::OwnerKind, ParameterControllerList::OwnerLookup>& ownerLookups()
{
    // Made on first use, so a lookup can be installed even while other static objects are being
    // initialised.
    static std::map<ParameterControllerList::OwnerKind, ParameterControllerList::OwnerLookup> lookups;
    return lookups;
}

// A description that is an input needs the showInProperties attribute to get a controller; the
// others get one regardless.
bool shown(const Desc::Parameter& description)
{
    return !description.isInput || description.attributes.contains(QStringLiteral("showInProperties"));
}

} // namespace

ParameterControllerList::ParameterControllerList(const OwnerBox& owner, const Sets& sets, bool linked) : m_owner(owner)
{
    // The parameterAdded signals sent during this call reach nobody, as no one can have connected
    // yet.
    build(sets, linked);
}

ParameterControllerList::~ParameterControllerList()
{
    for (ParameterController* controller : m_controllers)
        delete controller;
    m_controllers.clear();
}

void ParameterControllerList::build(const Sets& sets, bool linked)
{
    using namespace boost::placeholders;
    // The copy keeps the sets alive and the loop valid if a parameterAdded handler changes the
    // caller's vector.
    const Sets kept = sets;
    // Counts from 0, so the list must be empty on entry for the signalled indices to match the
    // positions.
    unsigned int index = 0;
    for (const Desc::ParametersSetSPtr& set : kept) {
        if (!set)
            continue;
        for (const auto& description : set->parameters()) {
            if (!shown(*description))
                continue;
            const std::string identifier = description->identifier.toStdString();
            // A name already taken from a Main set is skipped. With "a" in a Main set and then in
            // another, only the first gets a controller; in the reverse order both do.
            if (findByIdentifierAndKind(identifier, Desc::ParametersSet::Main))
                continue;
            auto* controller = new ParameterController(description.get(), linked, set->kind(), m_owner);
            controller->changed.connect(boost::bind(&ParameterControllerList::onControllerChanged, this, identifier));
            // Appended before the signal, so a handler finds the controller at the index it is
            // given.
            m_controllers.append(controller);
            parameterAdded(index++);
        }
    }
}

void ParameterControllerList::rebuild(const Sets& sets, bool linked)
{
    while (!m_controllers.isEmpty()) {
        // Removal is from the front, so the index is 0 each time.
        parameterRemoved(0);
        delete m_controllers.takeFirst();
    }
    build(sets, linked);
}

void ParameterControllerList::onControllerChanged(const std::string& identifier)
{
    parameterChanged(identifier);
}

// If several sets share an identifier, the first in building order is returned.
ParameterController* ParameterControllerList::findByIdentifier(const std::string& identifier) const
{
    for (ParameterController* controller : m_controllers) {
        if (controller->description()->identifier.toStdString() == identifier)
            return controller;
    }
    return nullptr;
}

ParameterController* ParameterControllerList::findByIdentifierAndKind(const std::string& identifier,
                                                                      int32_t kind) const
{
    for (ParameterController* controller : m_controllers) {
        if (controller->parametersSetKind() == kind && controller->description()->identifier.toStdString() == identifier)
            return controller;
    }
    return nullptr;
}

ParameterController*
ParameterControllerList::findByParameter(const Tev::Data::SecuredPtr<Content::Parameter>& parameter) const
{
    // Needed because a controller without a parameter in its list also yields null and would match
    // below.
    if (!parameter)
        return nullptr;
    for (ParameterController* controller : m_controllers) {
        if (controller->parameter().get() == parameter.get())
            return controller;
    }
    return nullptr;
}

ParameterControllerList* ParameterControllerList::forParameterOwner(const OwnerBox& owner)
{
    Tev::Data::BaseObject* object = owner.get();
    if (!object)
        return nullptr;
    OwnerKind kind;
    if (dynamic_cast<Content::Graph*>(object))
        kind = OwnerKind::Graph;
    else if (dynamic_cast<Content::CompInstance*>(object))
        kind = OwnerKind::CompInstance;
    else if (dynamic_cast<Content::CompFilter*>(object))
        kind = OwnerKind::CompFilter;
    else if (dynamic_cast<Content::CompInputBridge*>(object))
        kind = OwnerKind::CompInputBridge;
    else if (dynamic_cast<Content::FxMapData*>(object))
        kind = OwnerKind::FxMapData;
    else
        return nullptr;
    // The lookup receives the object itself and picks the list that belongs to it.
    const auto it = ownerLookups().find(kind);
    return it != ownerLookups().end() && it->second ? it->second(*object) : nullptr;
}

// A second lookup for the same kind replaces the first.
void ParameterControllerList::setOwnerLookup(OwnerKind kind, OwnerLookup lookup)
{
    if (lookup)
        ownerLookups()[kind] = std::move(lookup);
    else
        ownerLookups().erase(kind);
}

} // namespace Tev::VGRDataControl
