/*
 * Decides by file name whether a URL is a graph project, opens a device for local files and reads
 * the device's content into a package. The steps are separate calls: canImport looks only at the
 * text of the URL, createDevice supplies the device, and import reads whatever device it is
 * handed. Failures end as a report entry and a null result.
 */
#include "vgrdatacontrol/reading/VGRImporter.h"
#include "core/files/RegularFile.h"

#include "vgrdata/content/PackageDocument.h"
#include "vgrdatacontrol/VGRDataControlLogger.h"

#include <QCoreApplication>
#include <QFile>

#include <exception>

namespace Tev::VGRDataControl {

QIODevice* createLocalFileDevice(const QUrl& url)
{
    if (url.scheme() != QLatin1String("file"))
        return nullptr;
    // The device is created without a parent, so the caller has to delete it.
    return new Tev::CrucBase::RegularFileDevice(url.toLocalFile());
}

bool VGRImporter::isCompatible(const Version&) const
{
    return true;
}

bool VGRImporter::canImport(const QUrl& url) const
{
    // The whole URL text: a query or fragment after the name never matches.
    const QString text = url.toString();
    // "Wood.VGR" matches, while the autosave ending must be in lower case.
    return text.endsWith(QLatin1String(".vgr"), Qt::CaseInsensitive) ||
           text.endsWith(QLatin1String(".vgr.tevautosave"), Qt::CaseSensitive);
}

QIODevice* VGRImporter::createDevice(const QUrl& url) const
{
    return createLocalFileDevice(url);
}

Version VGRImporter::interfaceVersion() const
{
    return Version{3, 0, 0, 0};
}

Tev::Data::BaseObject* VGRImporter::import(QIODevice* device, QSharedPointer<Tev::Core::Report>& report,
                                           Tev::Core::ProgressCB*) const
{
    try {
        Tev::VGRData::Content::PackageReadError error;
        // A null device is read as empty content.
        std::unique_ptr<Tev::VGRData::Content::Package> package =
            Tev::VGRData::Content::readPackageDocument(device ? device->readAll() : QByteArray(), error);
        // Ownership passes to the caller with the plain pointer.
        if (package)
            return package.release();
        QString message = QCoreApplication::translate("Qmx::Core::VGRImporter", "Xml read error");
        if (!error.message.isEmpty()) {
            if (!message.isEmpty())
                message += QLatin1String(" :\n");
            message += error.message;
        }
        logger().warning("VGRImporter") << "Tev::VGRDataControl::VGRImporter::import(): " << message.toStdString();
        if (report)
            report->addChild(message, 4);
    } catch (const std::exception& exception) {
        // Exceptions become report entries, so the caller sees them as an ordinary null result.
        if (report)
            report->addChild(QString::fromUtf8(exception.what()), 4);
    } catch (...) {
        if (report)
            report->addChild(QCoreApplication::translate("Qmx::Core", "Unknown exception"), 4);
    }
    return nullptr;
}

} // namespace Tev::VGRDataControl
