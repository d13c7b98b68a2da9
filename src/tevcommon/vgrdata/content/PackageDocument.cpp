#include "vgrdata/content/PackageDocument.h"

#include "data/xml/XmlObjectReader.h"
#include "data/xml/XmlObjectWriter.h"

namespace Tev::VGRData::Content {

std::unique_ptr<Package> readPackageDocument(const QByteArray& bytes, PackageReadError& error)
{
    error = PackageReadError();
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
