#include "vgrdatacontrol/reading/UrlAttributeList.h"

namespace Tev::VGRDataControl {

void UrlAttributeList::collect(Tev::Data::BaseObject& root)
{
    auto* text = dynamic_cast<Tev::Data::Attribute<std::string>*>(&root);
    // File names (of dependencies, of resources) are references too: read
    // relative to the package file, they must come out absolute.
    const int referenceFlags = Tev::Data::MemberMeta::UrlValue | Tev::Data::MemberMeta::FilePathValue;
    if (text && (dynamic_cast<Tev::Data::UrlAttribute*>(&root) || (root.meta().valueFlags & referenceFlags)))
        m_attributes.push_back(text);
    root.forEachChild([this](Tev::Data::BaseObject* child) {
        if (child)
            collect(*child);
        return false;
    });
}

bool UrlAttributeList::apply(const Tev::Core::IXmlValueConverter* converter)
{
    if (!converter)
        return true;
    for (Tev::Data::Attribute<std::string>* attribute : m_attributes) {
        QString output;
        if (converter->convert(QString::fromStdString(attribute->value()), output))
            attribute->fromString(output.toStdString());
    }
    return true;
}

} // namespace Tev::VGRDataControl
