// Reading and writing content objects for the content model tests.
#pragma once

#include "data/tree/BaseObject.h"
#include "data/xml/XmlObjectReader.h"
#include "data/xml/XmlObjectWriter.h"

#include <QByteArray>
#include <QString>

#include <string>

namespace Tev::VGRData::ContentTest {

inline std::string writeElement(Tev::Data::BaseObject& object)
{
    QByteArray bytes;
    Tev::Data::XmlObjectWriter writer(&bytes);
    Tev::Data::writeXmlElement(writer, object);
    return bytes.toStdString();
}

struct ReadResult {
    int code = 0;
    std::string message;
};

// Reads one element (the document's root element) into object.
inline ReadResult readElement(const std::string& xml, Tev::Data::BaseObject& object)
{
    Tev::Data::XmlObjectReader reader(QString::fromStdString(xml));
    ReadResult result;
    result.code = Tev::Data::readXmlDocument(reader, object);
    result.message = reader.errorString().toStdString();
    return result;
}

inline const std::string& declaration()
{
    static const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    return text;
}

} // namespace Tev::VGRData::ContentTest
