// The descriptive texts of a graph, function, graph output, input or
// resource, with the icon image stored as text.
#pragma once

#include "vgrdata/content/ContentSupport.h"

namespace Tev::VGRData::Content {

class Icon : public Tev::Data::ContainerStruct {
public:
    TEV_CONTENT_ELEMENT("icon", false)
    TEV_CONTENT_META(datalengthMeta_, "datalength", false);
    TEV_CONTENT_META(formatMeta_, "format", true);
    TEV_CONTENT_META(strdataMeta_, "strdata", false);

    Icon() { bindMembers({&datalength, &format, &strdata}); }

    Tev::Data::MetaBinder<Tev::Data::Attribute<unsigned int>, datalengthMeta_> datalength;
    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, formatMeta_> format;
    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, strdataMeta_> strdata;
};

class Attributes : public Tev::Data::ContainerStruct {
public:
    TEV_CONTENT_ELEMENT("attributes", true)
    TEV_CONTENT_META(categoryMeta_, "category", true);
    TEV_CONTENT_META(labelMeta_, "label", true);
    TEV_CONTENT_META(authorMeta_, "author", true);
    TEV_CONTENT_META(authorURLMeta_, "authorURL", true);
    TEV_CONTENT_META(tagsMeta_, "tags", true);
    TEV_CONTENT_META(descriptionMeta_, "description", true);
    TEV_CONTENT_META(usertagsMeta_, "usertags", true);
    TEV_CONTENT_META(iconMeta_, "icon", true);
    TEV_CONTENT_META(hideInLibrary_, "hideInLibrary", true);
    TEV_CONTENT_META(physicalSizeMeta_, "physicalSize", true);

    Attributes()
    {
        bindMembers({&category, &label, &author, &authorURL, &tags, &description, &usertags, &icon, &hideInLibrary,
                     &physicalSize});
    }

    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, categoryMeta_> category;
    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, labelMeta_> label;
    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, authorMeta_> author;
    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, authorURLMeta_> authorURL;
    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, tagsMeta_> tags;
    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, descriptionMeta_> description;
    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, usertagsMeta_> usertags;
    Tev::Data::MetaBinder<Icon, iconMeta_> icon;
    Tev::Data::MetaBinder<Tev::Data::Attribute<bool>, hideInLibrary_> hideInLibrary;
    Tev::Data::MetaBinder<Tev::Data::Attribute<Tev::Data::Vec<float, 3>>, physicalSizeMeta_> physicalSize;
};

} // namespace Tev::VGRData::Content
