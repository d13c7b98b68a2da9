/*
 * Small edits that run inside a modification: assign an attribute, move a list element, store a
 * dock distance. Each writes through the given modification context and returns true without
 * comparing the old and the new value. The last two functions stand on the caller's side: one
 * starts the modification of a string attribute, the other tells from the returned command whether
 * it succeeded.
 */
#include "vgrdatacontrol/controllers/ControllerModifications.h"

#include "data/modifications/CommandModification.h"

namespace Tev::VGRDataControl {

namespace {

template <class List>
bool moveWithin(List& list, Tev::Data::ModificationContext& context, const IndexPair& fromTo)
{
    // The list takes an offset, not a target index: (1, 4) becomes +3 and (4, 1) becomes -3. Both
    // indices turn into int before the subtraction, since 1 - 4 in unsigned arithmetic would wrap
    // to a huge number.
    list.move(context, fromTo.first, static_cast<int>(fromTo.second) - static_cast<int>(fromTo.first));
    return true;
}

} // namespace

bool assignAttributeCallback(Tev::Data::Attribute<unsigned int>& attribute, Tev::Data::ModificationContext& context,
                             unsigned int value)
{
    attribute.setValue(context, value);
    return true;
}

bool assignAttributeCallback(Tev::Data::Attribute<std::string>& attribute, Tev::Data::ModificationContext& context,
                             const std::string& value)
{
    attribute.setValue(context, value);
    return true;
}

// The four overloads differ only in the list type. moveWithin is local to this file, so another
// list type needs its own overload here and in the header.
bool moveItemCallback(Tev::Data::ContainerList<Tev::VGRData::Content::GraphOutput>& list,
                      Tev::Data::ModificationContext& context, const IndexPair& fromTo)
{
    return moveWithin(list, context, fromTo);
}

bool moveItemCallback(Tev::Data::ContainerList<Tev::VGRData::Content::Preset>& list,
                      Tev::Data::ModificationContext& context, const IndexPair& fromTo)
{
    return moveWithin(list, context, fromTo);
}

bool moveItemCallback(Tev::Data::ContainerList<Tev::VGRData::Content::ParamInput>& list,
                      Tev::Data::ModificationContext& context, const IndexPair& fromTo)
{
    return moveWithin(list, context, fromTo);
}

bool moveItemCallback(Tev::Data::ContainerList<Tev::VGRData::Content::PresetInput>& list,
                      Tev::Data::ModificationContext& context, const IndexPair& fromTo)
{
    return moveWithin(list, context, fromTo);
}

bool setDockDistanceInContext(Tev::Data::Attribute<Tev::Data::Vec<float, 2>>& attribute,
                              Tev::Data::ModificationContext& context, const Tev::Data::Vec<float, 2>& distance)
{
    // Recorded and reported even when the distance is the stored one.
    attribute.setValue(context, distance);
    return true;
}

Tev::Core::ICommand::SPtr executeSetStringAttribute(StringSetter setter,
                                                   const Tev::Data::SecuredPtr<Tev::Data::Attribute<std::string>>& attribute,
                                                   const std::string& value, const QString& historyDesc,
                                                   const QString& historyClass)
{
    return executeControllerModification<Tev::Data::Attribute<std::string>, StringSetter, std::string>(
        setter, attribute, value, historyDesc, historyClass);
}

bool commandSucceeded(const Tev::Core::ICommand::SPtr& command)
{
    // The cast gives null for a null command as well as for a command of another class, so an edit
    // refused for want of a data modifier reads as not succeeded.
    auto* modification = dynamic_cast<Tev::Data::ModificationCommandBase*>(command.data());
    return modification && modification->hasUndo();
}

} // namespace Tev::VGRDataControl
