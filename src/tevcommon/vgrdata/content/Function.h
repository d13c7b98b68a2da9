// A function content item: inputs, a result type and a function graph body
// that other function graphs call.
#pragma once

#include "vgrdata/content/Attributes.h"
#include "vgrdata/content/ContentObjectBase.h"
#include "vgrdata/content/ParamInput.h"
#include "vgrdata/content/Parameter.h"

#include <QString>

namespace Tev::VGRData::Content {

class Function : public ContentObjectBase {
public:
    TEV_CONTENT_ELEMENT("function", false)
    TEV_CONTENT_META(IdentifierMeta_, "identifier", false);
    TEV_CONTENT_META(UidMeta_, "uid", false);
    TEV_CONTENT_META(AttributesMeta_, "attributes", true);
    TEV_CONTENT_META(TypeMeta_, "type", false);

    Function() { bindMembers({&m_identifier, &m_uid, &attributes, &paraminputs, &type, &paramValue}); }
    TEV_CONTENT_ITEM_INTERFACE

    // Starts with the void result type and an empty function graph as body.
    static std::unique_ptr<Function> create(const QString& identifier, const QString& description);

    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, IdentifierMeta_> m_identifier;
    Tev::Data::MetaBinder<Tev::Data::Attribute<unsigned int>, UidMeta_> m_uid;
    Tev::Data::MetaBinder<Attributes, AttributesMeta_> attributes;
    FunctionInputsList paraminputs;
    Tev::Data::MetaBinder<Tev::Data::Attribute<unsigned int>, TypeMeta_> type;
    ParamValue paramValue;
};

} // namespace Tev::VGRData::Content
