/*
 * Looks the group up again through its guarded pointer on each call, so readers and setters cope
 * with a group deleted in the meantime. Reads take the stored UTF-8 text straight from the group,
 * while writes go through executeSetStringAttribute with assignAttributeCallback making the
 * change. The controller keeps no copy of the texts, so an undone edit shows at the next read.
 */
#include "vgrdatacontrol/packages/GroupController.h"

#include "vgrdatacontrol/controllers/ControllerModifications.h"
#include "vgrdatacontrol/utilities/Identifiers.h"

#include <QCoreApplication>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;
using StringBox = Tev::Data::SecuredPtr<Tev::Data::Attribute<std::string>>;

QSharedPointer<GroupController> GroupController::fromGroup(const GroupBox& group)
{
    Content::Group* target = group.get();
    return target ? GroupListener::getOrCreate(*target)->controller() : QSharedPointer<GroupController>();
}

QString GroupController::identifier() const
{
    const Content::Group* group = m_group.get();
    return group ? QString::fromStdString(group->m_identifier.value()) : QString();
}

QString GroupController::description() const
{
    const Content::Group* group = m_group.get();
    return group ? QString::fromStdString(group->desc.value()) : QString();
}

// An empty description is stored like any other text, unlike an empty identifier, which
// setIdentifier drops without making a command.
void GroupController::setDescription(const QString& description)
{
    Content::Group* group = m_group.get();
    if (!group)
        return;
    executeSetStringAttribute(&assignAttributeCallback, StringBox(&group->desc), description.toUtf8().toStdString(),
                              QCoreApplication::translate("Tev::VGRDataControl::GroupController",
                                                          "Set Group Description"),
                              QString());
}

void GroupController::setIdentifier(const QString& wanted)
{
    Content::Group* group = m_group.get();
    if (!group)
        return;
    // An empty name would leave the group without a URL.
    const QString identifier = uniqueIdentifierInPackage(ObjectBox(group), wanted);
    if (identifier.isEmpty())
        return;
    // The name stored here may differ from the wanted one and nothing is returned, so a caller
    // that needs the final name has to read identifier().
    executeSetStringAttribute(&assignAttributeCallback, StringBox(&group->m_identifier),
                              identifier.toUtf8().toStdString(),
                              QCoreApplication::translate("Tev::VGRDataControl::GroupController",
                                                          "Set Group Identifier"),
                              QString());
}

} // namespace Tev::VGRDataControl
