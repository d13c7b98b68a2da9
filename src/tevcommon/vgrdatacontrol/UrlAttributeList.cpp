/*
 * Gathers the string attributes of an object tree that hold URLs and then rewrites them through a
 * converter. Call collect before apply; the gathered attributes must still exist when apply runs.
 */
#include "vgrdatacontrol/UrlAttributeList.h"

namespace Tev::VGRDataControl {

void UrlAttributeList::collect(Tev::Data::BaseObject& root)
{
    auto* text = dynamic_cast<Tev::Data::Attribute<std::string>*>(&root);
    if (text && (dynamic_cast<Tev::Data::UrlAttribute*>(&root) ||
                 (root.meta().valueFlags & Tev::Data::MemberMeta::UrlValue)))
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
        // A value the converter refuses keeps its old text, and the result is still true.
        if (converter->convert(QString::fromStdString(attribute->value()), output))
            attribute->fromString(output.toStdString());
    }
    return true;
}

} // namespace Tev::VGRDataControl
