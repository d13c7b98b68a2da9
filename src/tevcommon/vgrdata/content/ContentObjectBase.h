// The content-item interface and base shared by the top-level items of a
// package (graph, function, group, resource, scene resource), and the list
// that holds them.
#pragma once

#include "vgrdata/content/ContentSupport.h"

namespace Tev::VGRData::Content {

class ContentInterface {
public:
    virtual Tev::Data::Attribute<std::string>& identifier() = 0;
    virtual const Tev::Data::Attribute<std::string>& identifier() const = 0;
    virtual Tev::Data::Attribute<unsigned int>& uid() = 0;
    virtual ~ContentInterface() = default;
};

class ContentObjectBase : public Tev::Data::ContainerStruct, public ContentInterface {
public:
    ~ContentObjectBase() override = default;
};

// Answers the content-item interface with the class's own "identifier" and
// "uid" members.
#define TEV_CONTENT_ITEM_INTERFACE                                                              \
    Tev::Data::Attribute<std::string>& identifier() override { return m_identifier; }            \
    const Tev::Data::Attribute<std::string>& identifier() const override { return m_identifier; } \
    Tev::Data::Attribute<unsigned int>& uid() override { return m_uid; }

// The ordered top-level items of a package or a group.
class Content : public Tev::Data::ContainerListBase {
public:
    TEV_CONTENT_ELEMENT("content", false)

    ContentObjectBase* elementAt(std::size_t index) const { return dynamic_cast<ContentObjectBase*>(at(index)); }
    std::unique_ptr<Tev::Data::BaseObject> createElement(const QStringRef& name) const override;
};

} // namespace Tev::VGRData::Content
