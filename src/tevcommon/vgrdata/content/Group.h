// A folder of the package tree; it holds items, folders included.
#pragma once

#include "vgrdata/content/ContentObjectBase.h"

#include <QString>

namespace Tev::VGRData::Content {

// Nesting comes from the content member: a folder holds a Content list, which may hold further
// Group items to any depth.
class Group : public ContentObjectBase {
public:
    TEV_CONTENT_ELEMENT("group", false)
    TEV_CONTENT_META(UidMeta_, "uid", false);
    TEV_CONTENT_META(IdentifierMeta_, "identifier", false);
    TEV_CONTENT_META(DescMeta_, "desc", true);

    Group() { bindMembers({&m_uid, &m_identifier, &desc, &content}); }
    TEV_CONTENT_ITEM_INTERFACE

    static std::unique_ptr<Group> create(const QString& identifier, const QString& description);

    Tev::Data::MetaBinder<Tev::Data::Attribute<unsigned int>, UidMeta_> m_uid;
    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, IdentifierMeta_> m_identifier;
    // Optional, unlike the uid and identifier, so a folder may be stored without a description.
    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, DescMeta_> desc;
    // The type is the class Content, which shares its name with the enclosing namespace. Package
    // holds its top-level items in the same type.
    Content content;
};

} // namespace Tev::VGRData::Content
