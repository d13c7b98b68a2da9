// The pieces every controller edit is made of: the generic callbacks that a
// modification runs on one attribute or list, the undoable change of one
// string attribute, and the store of a node's dock distance. Each edit
// fetches the registered data modifier just before it runs and refuses
// without one. Main thread only.
#pragma once

#include "core/commands/Command.h"
#include "data/tree/Attribute.h"
#include "data/modifications/DataModifierAsync.h"
#include "data/modifications/ModificationContext.h"
#include "data/SecuredObject.h"
#include "data/tree/Vec.h"
#include "vgrdata/content/Graph.h"

#include <QString>

#include <string>
#include <utility>

namespace Tev::VGRDataControl {

using IndexPair = std::pair<unsigned int, unsigned int>;

bool assignAttributeCallback(Tev::Data::Attribute<unsigned int>& attribute, Tev::Data::ModificationContext& context,
                             unsigned int value);
bool assignAttributeCallback(Tev::Data::Attribute<std::string>& attribute, Tev::Data::ModificationContext& context,
                             const std::string& value);
// The element at index first ends at index second.
bool moveItemCallback(Tev::Data::ContainerList<Tev::VGRData::Content::GraphOutput>& list,
                      Tev::Data::ModificationContext& context, const IndexPair& fromTo);
bool moveItemCallback(Tev::Data::ContainerList<Tev::VGRData::Content::Preset>& list,
                      Tev::Data::ModificationContext& context, const IndexPair& fromTo);
bool moveItemCallback(Tev::Data::ContainerList<Tev::VGRData::Content::ParamInput>& list,
                      Tev::Data::ModificationContext& context, const IndexPair& fromTo);
bool moveItemCallback(Tev::Data::ContainerList<Tev::VGRData::Content::PresetInput>& list,
                      Tev::Data::ModificationContext& context, const IndexPair& fromTo);
// The callback of the dock-distance step of docking a node.
bool setDockDistanceInContext(Tev::Data::Attribute<Tev::Data::Vec<float, 2>>& attribute,
                              Tev::Data::ModificationContext& context, const Tev::Data::Vec<float, 2>& distance);

using StringSetter = bool (*)(Tev::Data::Attribute<std::string>&, Tev::Data::ModificationContext&,
                              const std::string&);
using UnsignedSetter = bool (*)(Tev::Data::Attribute<unsigned int>&, Tev::Data::ModificationContext&, unsigned int);

// The registered modifier's executeModification; a null command, and no
// edit, when no modifier is registered.
template <class Target, class Fn, class Arg>
Tev::Core::ICommand::SPtr executeControllerModification(Fn callback, const Tev::Data::SecuredPtr<Target>& target,
                                                        Arg argument, const QString& historyDesc,
                                                        const QString& historyClass)
{
    QSharedPointer<Tev::Data::DataModifierAsync> modifier = Tev::Data::DataModifierAsync::instance();
    if (!modifier)
        return {};
    return modifier->executeModification<Target, Fn, Arg>(callback, target, std::move(argument), historyDesc,
                                                          historyClass);
}

// The undoable change of one string attribute through `setter`; the
// executed command (also a failed one), or null without a data modifier.
Tev::Core::ICommand::SPtr executeSetStringAttribute(StringSetter setter,
                                                   const Tev::Data::SecuredPtr<Tev::Data::Attribute<std::string>>& attribute,
                                                   const std::string& value, const QString& historyDesc,
                                                   const QString& historyClass);

// Whether a command ran to success: an executed modification keeps an undo
// record exactly when it succeeded.
bool commandSucceeded(const Tev::Core::ICommand::SPtr& command);

} // namespace Tev::VGRDataControl
