// The URL- and file-path-valued text attributes of a package tree, gathered so that the
// package reader can rewrite them all through value converters.
#pragma once

#include "core/urls/XmlValueConverter.h"
#include "data/tree/Attribute.h"

#include <vector>

namespace Tev::VGRDataControl {

class UrlAttributeList {
public:
    // Appends every text attribute under `root` (itself included) whose
    // element description marks it as a URL or a file path, in visiting
    // order.
    void collect(Tev::Data::BaseObject& root);
    // Stores each converted value directly, without modification history.
    bool apply(const Tev::Core::IXmlValueConverter* converter);

    const std::vector<Tev::Data::Attribute<std::string>*>& attributes() const { return m_attributes; }

private:
    std::vector<Tev::Data::Attribute<std::string>*> m_attributes;
};

} // namespace Tev::VGRDataControl
