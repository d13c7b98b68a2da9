/*
 * Sets up the stored fields of one stage and copies stages. Each field registers with the node
 * under its text name and with an option: id and type are read-only, while the other fields send
 * an event when they change.
 */
#include "metacompositing/tree/TreeNode.h"

namespace Tev::MetaCompositing {

using Tev::Data::SerializableFieldBase;

TreeNode::TreeNode(QObject* parent)
    : SerializableData(true, parent)
    , id(this, QStringLiteral("id"), SerializableFieldBase::ReadOnly)
    , type(this, QStringLiteral("type"), SerializableFieldBase::ReadOnly)
    , flavour(this, QStringLiteral("flavour"), SerializableFieldBase::SendEvent)
    , visible(this, QStringLiteral("visible"), SerializableFieldBase::SendEvent)
    , parentId(this, QStringLiteral("parentId"), SerializableFieldBase::SendEvent)
    , childrenIds(this, QStringLiteral("childrenIds"), SerializableFieldBase::SendEvent)
    , groupNames(this, QStringLiteral("groupNames"), SerializableFieldBase::SendEvent)
    , presets(this, QStringLiteral("presets"), SerializableFieldBase::SendEvent)
{
    // A new stage starts visible; this runs after the fields have been constructed and registered.
    visible = true;
}

TreeNode::~TreeNode() = default;

Tev::Data::SerializableData* TreeNode::clone(QObject* parent) const
{
    return SerializableData::clone(parent);
}

TreeNode* TreeNode::cloneNode(QObject* parent) const
{
    // The base class returns a general pointer; the cast yields null if the copy is not a
    // TreeNode.
    return qobject_cast<TreeNode*>(clone(parent));
}

} // namespace Tev::MetaCompositing
