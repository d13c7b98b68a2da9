#include "vgrdata/content/PackageDocument.h"

#include "data/xml/XmlDocumentCheck.h"
#include "data/xml/XmlObjectReader.h"
#include "data/xml/XmlObjectWriter.h"

#include <QBuffer>
#include <QCoreApplication>

namespace Tev::VGRData::Content {

std::unique_ptr<Package> readPackageDocument(const QByteArray& bytes, PackageReadError& error)
{
    error = PackageReadError();
    // The stream reader compares each attribute of a tag with every one
    // before it, which takes minutes for a tag of a few hundred thousand: the
    // tags of the text it reads (decoded as UTF-8) are bounded first, in one
    // pass.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    qint64 line = 0;
    if (!Tev::Data::xmlAttributesWithinBound(buffer, QStringLiteral("UTF-8"), &line)) {
        error.code = Tev::Data::XmlReadTooManyAttributes;
        error.message = QCoreApplication::translate("XmlObjectReader",
                                                    "Reading Xml Error: Elements with more than %1 attributes (line=%2)")
                            .arg(Tev::Data::MaxXmlAttributes)
                            .arg(line);
        return nullptr;
    }
    auto package = std::make_unique<Package>();
    Tev::Data::XmlObjectReader reader{QString::fromUtf8(bytes)};
    error.code = Tev::Data::readXmlDocument(reader, *package);
    if (error.code != 0) {
        error.message = reader.errorString();
        // A partly read tree is never handed out.
        return nullptr;
    }
    return package;
}

QByteArray writePackageDocument(Package& package)
{
    QByteArray bytes;
    Tev::Data::XmlObjectWriter writer(&bytes);
    Tev::Data::writeXmlDocument(writer, package);
    return bytes;
}

} // namespace Tev::VGRData::Content
