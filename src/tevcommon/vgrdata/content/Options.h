// Free name/value options of graphs, nodes, GUI objects, function graphs,
// resources and widgets; names may repeat and keep their insertion order.
#pragma once

#include "vgrdata/content/ContentSupport.h"

namespace Tev::VGRData::Content {

class Option : public Tev::Data::ContainerStruct {
public:
    TEV_CONTENT_ELEMENT("option", false)
    TEV_CONTENT_META(nameMeta_, "name", false);
    TEV_CONTENT_META(valueMeta_, "value", false);

    Option() { bindMembers({&name, &value}); }

    static std::unique_ptr<Option> create(const std::string& name, const std::string& value);
    // The value in general notation with at most 6 significant digits.
    static std::unique_ptr<Option> createFromFloat(const std::string& name, float value);

    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, nameMeta_> name;
    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, valueMeta_> value;
};

TEV_CONTENT_META(OptionsListMeta_, "options", false);
class Options : public NamedList<Option, OptionsListMeta_> {
};

} // namespace Tev::VGRData::Content
