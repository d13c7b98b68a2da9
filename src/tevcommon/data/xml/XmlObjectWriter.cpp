/*
 * Walks an object tree depth first and emits one element per object. An attribute object becomes
 * an empty element with its value in "v"; any other object becomes a start and end tag around its
 * children. Filters must be added before writing starts, as they are consulted while each value is
 * written.
 */
#include "data/xml/XmlObjectWriter.h"

#include "data/tree/Attribute.h"
#include "data/tree/Containers.h"

namespace Tev::Data {

XmlObjectWriter::XmlObjectWriter() = default;
XmlObjectWriter::XmlObjectWriter(QByteArray* array) : QXmlStreamWriter(array) {}
XmlObjectWriter::XmlObjectWriter(QIODevice* device) : QXmlStreamWriter(device) {}
XmlObjectWriter::XmlObjectWriter(QString* string) : QXmlStreamWriter(string) {}
XmlObjectWriter::~XmlObjectWriter() = default;

void XmlObjectWriter::addValueFilter(int mask, ValueFilter filter)
{
    // Filters run in the order they were added, each one receiving the text the previous one
    // returned.
    m_filters.push_back({mask, std::move(filter)});
}

bool writeXmlElement(XmlObjectWriter& writer, BaseObject& object)
{
    const MemberMeta& meta = object.meta();
    if (auto* attribute = dynamic_cast<AttributeBase*>(&object)) {
        QString text = QString::fromStdString(attribute->toString());
        for (const XmlObjectWriter::Filter& filter : writer.valueFilters()) {
            // Mask 6 matches flags 7 but not flags 2; mask 0 matches every value.
            if ((filter.mask & meta.valueFlags) == filter.mask)
                text = filter.filter(text);
        }
        writer.writeEmptyElement(meta.name);
        writer.writeAttribute(QStringLiteral("v"), text);
        return true;
    }
    const bool isStruct = dynamic_cast<ContainerStruct*>(&object) != nullptr;
    writer.writeStartElement(meta.name);
    object.forEachChild([&writer, isStruct](BaseObject* child) {
        // Only a struct leaves out optional children without content; elsewhere an empty child is
        // still written, so a list keeps its length.
        if (!isStruct || !child->meta().optional || child->hasContent())
            writeXmlElement(writer, *child);
        return false;
    });
    writer.writeEndElement();
    return true;
}

bool writeXmlDocument(XmlObjectWriter& writer, BaseObject& root)
{
    writer.writeStartDocument();
    const bool written = writeXmlElement(writer, root);
    writer.writeEndDocument();
    return written;
}

} // namespace Tev::Data
