/*
 * Turns cooked files into a Package: VGRARImporter reads an archive of assemblies, VGRASMImporter
 * a single assembly with the XML description beside it. Both run their work inside
 * reportingFailures(), gather VGRASMDocument records and let VGRASMDocumentReader fill the package
 * from each. A failure yields null and discards the partly filled package. The two version readers
 * at the end pair with the importers by type and give a fixed version.
 */
#include "vgrdatacontrol/reading/CookedImporters.h"

#include "vgrdata/content/Package.h"
#include "vgrdatacontrol/reading/VGRARArchiveReader.h"
#include "vgrdatacontrol/reading/VGRASMDocumentReader.h"
#include "vgrdatacontrol/VGRDataControlLogger.h"
#include "vgrdatacontrol/reading/VGRImporter.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

#include <exception>

namespace Tev::VGRDataControl {

namespace {

// Translates the key and fills %1, %2 and so on from the arguments. QCoreApplication::translate()
// returns the key itself when there is no translation, which is why the keys carry the
// placeholders: the path or position still reaches the report.
void reportAssemblyError(const QSharedPointer<Tev::Core::Report>& report, const char* key,
                         const QStringList& arguments = {})
{
    QString text = QCoreApplication::translate("Qmx::Core::VGRASMImporter", key);
    for (int i = 0; i < arguments.size(); ++i) {
        const QString placeholder = QLatin1Char('%') + QString::number(i + 1);
        if (text.contains(placeholder))
            text.replace(placeholder, arguments[i]);
    }
    // The report is optional; without one the message is dropped and the import still returns
    // null.
    if (report)
        report->addChild(text, 4);
}

// Cooked files come from outside and may be larger than memory allows: a
// failure inside an import is reported like any other, never thrown on.
template <typename Import>
Tev::Data::BaseObject* reportingFailures(const char* importer, const QSharedPointer<Tev::Core::Report>& report,
                                         Import&& import)
{
    QString message;
    try {
        return import();
    } catch (const std::exception& exception) {
        // The message is only stored here, so that both handlers share the logging and reporting
        // below.
        message = QString::fromUtf8(exception.what());
    } catch (...) {
        message = QCoreApplication::translate("Qmx::Core", "Unknown exception");
    }
    logger().warning(importer) << "Tev::VGRDataControl::" << importer << "::import(): " << message.toStdString();
    if (report)
        report->addChild(message, 4);
    return nullptr;
}

} // namespace

bool VGRARImporter::isCompatible(const Version&) const { return true; }

// Looks at the end of the URL text alone, ignoring case; the file is not opened, and a URL with a
// query after the suffix does not match.
bool VGRARImporter::canImport(const QUrl& url) const
{
    return url.toString().endsWith(QLatin1String(".vgrar"), Qt::CaseInsensitive);
}

QIODevice* VGRARImporter::createDevice(const QUrl& url) const { return createLocalFileDevice(url); }

Version VGRARImporter::interfaceVersion() const { return Version{3, 0, 0, 0}; }

// The progress callback is unused, so an import neither reports progress nor can be cancelled
// through it.
Tev::Data::BaseObject* VGRARImporter::import(QIODevice* device, QSharedPointer<Tev::Core::Report>& report,
                                             Tev::Core::ProgressCB*) const
{
    return reportingFailures("VGRARImporter", report, [&]() -> Tev::Data::BaseObject* {
        VGRARArchiveReader archive(device);
        // The null test comes first, so open() is not called for a missing device.
        if (!device || !archive.open()) {
            const QString message = QCoreApplication::translate("Qmx::Core::VGRARImporter", "Unable to open file");
            logger().warning("VGRARImporter")
                << "Tev::VGRDataControl::VGRARImporter::import(): " << message.toStdString();
            if (report)
                report->addChild(message, 4);
            return nullptr;
        }
        const QFileInfo& file = archive.fileInfo();
        // The name stays empty when the archive has no existing file behind it. completeBaseName()
        // cuts only the last suffix, so "a.b.vgrar" gives "a.b".
        const QString name = !file.filePath().isEmpty() && file.exists() ? file.completeBaseName() : QString();
        std::unique_ptr<Tev::VGRData::Content::Package> package =
            Tev::VGRData::Content::Package::create(name, QString());
        for (int i = 0; i < archive.assemblyFolderCount(); ++i) {
            QList<QPair<QString, std::shared_ptr<VGRASMDocument>>> documents;
            archive.assemblyFolder(i).documents(documents);
            for (const auto& entry : documents) {
                VGRASMDocumentReader reader(entry.second, report);
                // All documents of all folders go into the same package, and one that fails makes
                // the whole import fail. No message is added here; the reader was given the
                // report.
                if (!reader.read(*package))
                    return nullptr;
            }
        }
        archive.close();
        // Ownership passes to the caller; on every earlier exit the unique_ptr deletes the
        // package.
        return package.release();
    });
}

bool VGRASMImporter::isCompatible(const Version&) const { return true; }

bool VGRASMImporter::canImport(const QUrl& url) const
{
    return url.toString().endsWith(QLatin1String(".vgrasm"), Qt::CaseInsensitive);
}

QIODevice* VGRASMImporter::createDevice(const QUrl& url) const { return createLocalFileDevice(url); }

Version VGRASMImporter::interfaceVersion() const { return Version{3, 0, 0, 0}; }

// Checks run from cheap to costly: device type, presence of the description, both files' bytes,
// the XML, then the finished document.
Tev::Data::BaseObject* VGRASMImporter::import(QIODevice* device, QSharedPointer<Tev::Core::Report>& report,
                                              Tev::Core::ProgressCB*) const
{
    return reportingFailures("VGRASMImporter", report, [&]() -> Tev::Data::BaseObject* {
        // A QFile is required because the description is found through the file's path; a null
        // device fails the cast as well.
        auto* file = qobject_cast<QFile*>(device);
        if (!file) {
            reportAssemblyError(report, "ERROR_WRONG_DEVICE_TYPE");
            return nullptr;
        }
        const QString assemblyPath = QFileInfo(*file).absoluteFilePath();
        // Drops the 7 characters of ".vgrasm", so "/a/b.vgrasm" leads to "/a/b.xml". This relies
        // on the suffix that canImport() asks for and does not check it again.
        const QString descriptionPath = assemblyPath.left(assemblyPath.size() - 7) + QLatin1String(".xml");
        if (!QFileInfo::exists(descriptionPath)) {
            reportAssemblyError(report, "ERROR_XML_FILE_NOT_FOUND_%1", {descriptionPath});
            return nullptr;
        }
        const QByteArray data = file->readAll();
        // The caller's device is closed from here on, whether or not the import succeeds.
        file->close();
        if (data.isNull()) {
            reportAssemblyError(report, "ERROR_INVALID_FILE_CONTENT_%1", {assemblyPath});
            return nullptr;
        }
        QFile descriptionFile(descriptionPath);
        if (!descriptionFile.open(QIODevice::ReadOnly)) {
            reportAssemblyError(report, "ERROR_OPEN_FILE_FAILED_%1", {descriptionPath});
            return nullptr;
        }
        // One byte past the bound is enough for the reading to refuse it.
        const QByteArray descriptionBytes = descriptionFile.read(MaxDescriptionBytes + 1);
        descriptionFile.close();
        if (descriptionBytes.isNull()) {
            reportAssemblyError(report, "ERROR_INVALID_FILE_CONTENT_%1", {descriptionPath});
            return nullptr;
        }
        auto document = std::make_shared<VGRASMDocument>();
        QString errorMessage;
        // Both stay at -1 in the reported message if the reading sets no position.
        int errorLine = -1;
        int errorColumn = -1;
        if (!readDescription(*document, descriptionBytes, &errorMessage, &errorLine, &errorColumn)) {
            reportAssemblyError(report, "ERROR_XML_DOCUMENT_ERROR_%1_%2_%3",
                                {descriptionPath, QString::number(errorLine), QString::number(errorColumn)});
            return nullptr;
        }
        // The bytes join the parsed description before the check, so that the document is judged,
        // and handed to the reader, as a whole.
        document->data = data;
        if (!isValidVGRASMDocument(*document)) {
            reportAssemblyError(report, "ERROR_INVALID_VGRASM");
            return nullptr;
        }
        // Unlike the archive import, baseName() stops at the first dot: "a.b.vgrasm" gives the
        // name "a".
        const QString name = QFileInfo(assemblyPath).baseName();
        std::unique_ptr<Tev::VGRData::Content::Package> package =
            Tev::VGRData::Content::Package::create(name, QString());
        VGRASMDocumentReader reader(document, report);
        if (!reader.read(*package))
            return nullptr;
        return package.release();
    });
}

// Matches by type, so a class derived from VGRARImporter is accepted too, while a null importer
// gives false.
bool VGRARDataFormatVersionReader::accepts(const Tev::Core::Extensions::IDataImporter* importer) const
{
    return dynamic_cast<const VGRARImporter*>(importer) != nullptr;
}

Version VGRARDataFormatVersionReader::interfaceVersion() const { return Version{3, 0, 0, 0}; }

bool VGRARDataFormatVersionReader::readVersion(QIODevice*, Version& version) const
{
    version = Version{0, 0, 0, 0};
    return true;
}

bool VGRASMDataFormatVersionReader::accepts(const Tev::Core::Extensions::IDataImporter* importer) const
{
    return dynamic_cast<const VGRASMImporter*>(importer) != nullptr;
}

Version VGRASMDataFormatVersionReader::interfaceVersion() const { return Version{3, 0, 0, 0}; }

bool VGRASMDataFormatVersionReader::readVersion(QIODevice*, Version& version) const
{
    version = Version{0, 0, 0, 0};
    return true;
}

} // namespace Tev::VGRDataControl
