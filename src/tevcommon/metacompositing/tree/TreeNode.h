// One stage of a material's layer stack: an image, filter, material or blend
// node that names its parent and the stages in its child slots by id, and
// holds the presets (asset and parameter values) the stage runs.
#pragma once

#include "renderablebase/presets/RenderablePreset.h"

#include "data/objects/Field.h"
#include "data/objects/HashMap.h"
#include "data/objects/SerializableData.h"
#include "data/objects/Vector.h"

#include <QString>

namespace Tev::MetaCompositing {

// 1 and up, unique within one tree; -1 is "no node" (an empty child slot,
// the parent of the root).
using TreeNodeId = int;
constexpr TreeNodeId NoNode = -1;

class TreeNode : public Tev::Data::SerializableData {
    Q_OBJECT
public:
    static constexpr int ClassVersion = 200;

    explicit TreeNode(QObject* parent = nullptr);
    ~TreeNode() override;

    Tev::Data::SerializableData* clone(QObject* parent) const override;
    TreeNode* cloneNode(QObject* parent) const;

    Tev::Data::Field<int> id;
    Tev::Data::Field<QString> type;
    Tev::Data::Field<QString> flavour;
    Tev::Data::Field<bool> visible;
    Tev::Data::Field<int> parentId;
    Tev::Data::Vector<int> childrenIds;
    Tev::Data::Vector<QString> groupNames;
    Tev::Data::HashMap<QString, Tev::RenderableBase::RenderablePreset*> presets;
};

} // namespace Tev::MetaCompositing

Q_DECLARE_METATYPE(Tev::MetaCompositing::TreeNode*)
