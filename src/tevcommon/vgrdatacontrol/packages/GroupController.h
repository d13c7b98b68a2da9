// The user interface's handle on one group of a package: reads the group's
// identifier and description and changes them as undoable edits, the
// identifier made unique in the package first. Handed out, shared, by the
// group's listener; main thread only.
#pragma once

#include "data/SecuredObject.h"
#include "vgrdata/content/Group.h"
#include "vgrdatacontrol/controllers/ListenerHeldController.h"

#include <QSharedPointer>
#include <QString>

namespace Tev::VGRDataControl {

class GroupController {
public:
    using GroupBox = Tev::Data::SecuredPtr<Tev::VGRData::Content::Group>;

    explicit GroupController(const GroupBox& group) : m_group(group) {}
    virtual ~GroupController() = default;
    GroupController(const GroupController&) = delete;
    GroupController& operator=(const GroupController&) = delete;

    // The group's shared controller; null for a gone group.
    static QSharedPointer<GroupController> fromGroup(const GroupBox& group);

    // Empty once the group is gone.
    QString identifier() const;
    QString description() const;
    void setDescription(const QString& description);
    // Stores the name made unique in the package, not necessarily `wanted`.
    void setIdentifier(const QString& wanted);

    const GroupBox& group() const { return m_group; }

private:
    GroupBox m_group;
};

using GroupListener = ListenerHeldController<Tev::VGRData::Content::Group, GroupController>;

} // namespace Tev::VGRDataControl
