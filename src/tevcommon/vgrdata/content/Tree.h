// The hierarchical settings tree of packages, resources and material maps:
// named lists of nodes, text values and URL values.
#pragma once

#include "vgrdata/content/ContentSupport.h"

namespace Tev::VGRData::Content {

// Abstract: only the three node kinds below are created.
class TreeNode : public Tev::Data::ContainerStruct {
public:
    TEV_CONTENT_META(NameMeta_, "name", false);

    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, NameMeta_> name;
};

} // namespace Tev::VGRData::Content

namespace Tev::Data {
// A plain list of abstract nodes cannot know which kind to create.
template <>
std::unique_ptr<BaseObject> ContainerList<Tev::VGRData::Content::TreeNode>::createElement(const QStringRef& name) const;
} // namespace Tev::Data

namespace Tev::VGRData::Content {

class Tree : public Tev::Data::ContainerList<TreeNode> {
public:
    TEV_CONTENT_ELEMENT("tree", true)

    std::unique_ptr<Tev::Data::BaseObject> createElement(const QStringRef& name) const override;
};

class TreeList : public TreeNode {
public:
    TEV_CONTENT_ELEMENT("treelist", false)

    TreeList() { bindMembers({&name, &tree}); }

    Tree tree;
};

class TreeValueStr : public TreeNode {
public:
    TEV_CONTENT_ELEMENT("treestr", false)
    TEV_CONTENT_META(ValueMeta_, "value", false);

    TreeValueStr() { bindMembers({&name, &value}); }

    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, ValueMeta_> value;
};

class TreeValueUrl : public TreeNode {
public:
    TEV_CONTENT_ELEMENT("treeurl", false)
    TEV_CONTENT_META(ValueMeta_, "value", false);

    TreeValueUrl() { bindMembers({&name, &value}); }

    Tev::Data::MetaBinder<Tev::Data::UrlAttribute, ValueMeta_> value;
};

} // namespace Tev::VGRData::Content
