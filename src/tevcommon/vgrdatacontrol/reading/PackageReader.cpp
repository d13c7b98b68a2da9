#include "vgrdatacontrol/reading/PackageReader.h"

#include "vgrdata/content/Package.h"
#include "vgrdatacontrol/reading/UrlAttributeList.h"
#include "core/files/RegularFile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <exception>

namespace Tev::VGRDataControl {

using Tev::Core::Report;
using Tev::Core::Extensions::IDataFormatUpdater;
using Tev::Core::Extensions::IDataFormatVersionReader;
using Tev::Core::Extensions::IDataVersionReader;
using Tev::Core::Extensions::IUpdater;
using Tev::Core::Extensions::IUpdaterVersionReader;
using Tev::VGRData::Content::Package;

const Version PackageReader::CurrentFormatVersion{3, 0, 0, 0};

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("Tev::VGRDataControl::PackageReader", text);
}

void addError(QSharedPointer<Report>& report, const QString& text)
{
    if (report)
        report->addChild(text, 4);
}

// The typed view is released at once: its cache slot is shared per type, and
// a nested read must get a view of its own database.
template <class T>
QList<QSharedPointer<T>> componentsOf(InterfaceDB* database)
{
    if (!database)
        return {};
    return database->componentList<T>()->components();
}

bool inUpdateRange(const Version& version, const Version& from)
{
    return versionLess(from, version) && !versionLess(PackageReader::CurrentFormatVersion, version);
}

template <class T>
void sortByUpdaterVersion(QList<QSharedPointer<T>>& list)
{
    std::sort(list.begin(), list.end(), [](const QSharedPointer<T>& left, const QSharedPointer<T>& right) {
        return versionLess(left->updaterVersion(), right->updaterVersion());
    });
}

template <class Reader>
bool readVersionWith(InterfaceDB* database, const PackageReader::ImporterSPtr& importer, QIODevice* device,
                     Version& version, QSharedPointer<Report>& report)
{
    QList<QSharedPointer<Reader>> readers;
    for (const QSharedPointer<Reader>& reader : componentsOf<Reader>(database)) {
        if (reader->accepts(importer.data()))
            readers.append(reader);
    }
    std::sort(readers.begin(), readers.end(), [](const QSharedPointer<Reader>& left, const QSharedPointer<Reader>& right) {
        return versionLess(left->interfaceVersion(), right->interfaceVersion());
    });
    for (const QSharedPointer<Reader>& reader : readers) {
        const bool found = reader->readVersion(device, version);
        if (!device->seek(0)) {
            addError(report, QCoreApplication::translate("Qmx::Core", "Failed to reset device read position"));
            return false;
        }
        if (found)
            return true;
    }
    return false;
}

QString headingText(const IUpdater& updater)
{
    return versionText(updater.updaterVersion()) + QLatin1String(" : ") + updater.title();
}

// The copy goes into ".autosave" beside the file; answers its path, empty
// when no copy was attempted.
QString writeBackup(const QUrl& url, const Version& updaterVersion)
{
    if (url.scheme() != QLatin1String("file"))
        return {};
    const QFileInfo file(url.toLocalFile());
    if (!file.exists())
        return {};
    QDir folder = file.absoluteDir();
    folder.mkpath(QStringLiteral(".autosave"));
    const QDir backupFolder(folder.absoluteFilePath(QStringLiteral(".autosave")));
    if (!backupFolder.exists())
        return {};
    const QString backupPath = backupFolder.absolutePath() + QLatin1Char('/') + file.baseName() + QLatin1Char('_') +
                               versionText(updaterVersion).replace(QLatin1Char('.'), QLatin1Char('_')) +
                               QLatin1Char('.') + file.suffix();
    QFile::remove(backupPath);
    // The user's own copy, whatever rights the file read has.
    Tev::CrucBase::copyRegularFile(file.absoluteFilePath(), backupPath);
    return backupPath;
}

} // namespace

PackageReader::ImporterSPtr PackageReader::findImporter(InterfaceDB* database, const QUrl& url)
{
    QList<ImporterSPtr> passing;
    for (const ImporterSPtr& importer : componentsOf<ISorbexDataImporter>(database)) {
        if (importer->isCompatible(CurrentFormatVersion) &&
            !versionLess(CurrentFormatVersion, importer->interfaceVersion()) && importer->canImport(url))
            passing.append(importer);
    }
    if (passing.isEmpty())
        return {};
    std::sort(passing.begin(), passing.end(), [](const ImporterSPtr& left, const ImporterSPtr& right) {
        return versionLess(right->interfaceVersion(), left->interfaceVersion());
    });
    return passing.first();
}

bool PackageReader::readFormatVersion(InterfaceDB* database, const ImporterSPtr& importer, QIODevice* device,
                                      Version& version, QSharedPointer<Report>& report)
{
    return readVersionWith<IDataFormatVersionReader>(database, importer, device, version, report);
}

bool PackageReader::readUpdaterVersion(InterfaceDB* database, const ImporterSPtr& importer, QIODevice* device,
                                       Version& version, QSharedPointer<Report>& report)
{
    return readVersionWith<IUpdaterVersionReader>(database, importer, device, version, report);
}

QList<PackageReader::FormatUpdaterSPtr> PackageReader::formatUpdaters(InterfaceDB* database,
                                                                      const ImporterSPtr& importer, const Version& from)
{
    QList<FormatUpdaterSPtr> result;
    if (isZeroVersion(from))
        return result;
    for (const FormatUpdaterSPtr& updater : componentsOf<IDataFormatUpdater>(database)) {
        if (updater->accepts(importer.data()) && inUpdateRange(updater->updaterVersion(), from))
            result.append(updater);
    }
    sortByUpdaterVersion(result);
    return result;
}

QList<PackageReader::PackageUpdaterSPtr> PackageReader::packageUpdaters(InterfaceDB* database, const Version& from)
{
    QList<PackageUpdaterSPtr> result;
    if (isZeroVersion(from))
        return result;
    for (const PackageUpdaterSPtr& updater : componentsOf<IPackageUpdater>(database)) {
        if (inUpdateRange(updater->updaterVersion(), from))
            result.append(updater);
    }
    sortByUpdaterVersion(result);
    return result;
}

QList<PackageReader::UpdaterSPtr> PackageReader::updaters(InterfaceDB* database, const ImporterSPtr& importer,
                                                          const Version& from)
{
    QList<UpdaterSPtr> result;
    if (!importer)
        return result;
    for (const UpdaterSPtr& updater : componentsOf<IUpdater>(database)) {
        if (inUpdateRange(updater->updaterVersion(), from))
            result.append(updater);
    }
    sortByUpdaterVersion(result);
    return result;
}

Version PackageReader::targetFormatVersion(const QList<UpdaterSPtr>& list)
{
    for (auto it = list.crbegin(); it != list.crend(); ++it) {
        const Version produced = (*it)->formatVersion();
        if (!isZeroVersion(produced))
            return produced;
    }
    return {};
}

Version PackageReader::latestFormatVersion(InterfaceDB* database, const ImporterSPtr& importer)
{
    return targetFormatVersion(updaters(database, importer, Version()));
}

Version PackageReader::latestFormatVersion(InterfaceDB* database, const QUrl& url)
{
    return latestFormatVersion(database, findImporter(database, url));
}

PackageReader::UpdaterSPtr PackageReader::latestUpdater(InterfaceDB* database, const ImporterSPtr& importer)
{
    const QList<UpdaterSPtr> list = updaters(database, importer, Version());
    return list.isEmpty() ? UpdaterSPtr() : list.last();
}

PackageReader::UpdaterSPtr PackageReader::latestUpdater(std::unique_ptr<InterfaceDB>& database,
                                                        const ImporterSPtr& importer)
{
    return latestUpdater(database.get(), importer);
}

PackageReader::UpdaterSPtr PackageReader::latestUpdater(InterfaceDB* database, const QUrl& url)
{
    return latestUpdater(database, findImporter(database, url));
}

bool PackageReader::applyFormatUpdaters(const QList<FormatUpdaterSPtr>& list, QIODevice* device,
                                        QSharedPointer<Report>& report, Tev::Core::ProgressCB* progress)
{
    for (const FormatUpdaterSPtr& updater : list) {
        QSharedPointer<Report> item;
        if (report && !(updater->options() & IUpdater::Silent))
            item = report->addChild(headingText(*updater), 0);
        if (!updater->update(device, item, progress)) {
            addError(report, tr("Failed to apply format updater \"%1\"").arg(updater->title()));
            return false;
        }
        if (!device->seek(0)) {
            addError(report, QCoreApplication::translate("Qmx::Core", "Failed to reset device read position"));
            return false;
        }
    }
    return true;
}

bool PackageReader::applyPackageUpdaters(int pass, const QList<PackageUpdaterSPtr>& list, Package* package,
                                         const QString& url, QSharedPointer<Report>& report,
                                         Tev::Core::ProgressCB* progress)
{
    for (const PackageUpdaterSPtr& updater : list) {
        const QString text = headingText(*updater);
        QSharedPointer<Report> item;
        if (report && !(updater->options() & IUpdater::Silent))
            item = QSharedPointer<Report>::create(text, 0);
        const bool done = updater->update(pass, package, url, item, progress);
        if (report && item) {
            // One heading per updater over both passes.
            QSharedPointer<Report> existing;
            for (const QSharedPointer<Report>& child : report->children()) {
                if (child->text() == text) {
                    existing = child;
                    break;
                }
            }
            if (existing) {
                for (const QSharedPointer<Report>& child : item->children())
                    existing->addChild(child);
            } else {
                report->addChild(item);
            }
        }
        if (!done)
            return false;
    }
    return true;
}

Package* PackageReader::read(std::unique_ptr<InterfaceDB>& database, const QUrl& url, QSharedPointer<Report>& report,
                             Tev::Core::ProgressCB* progress, const ConfirmCallback& confirm,
                             const Converters* converters, bool* updated, quint8 options)
{
    return read(database.get(), url, report, progress, confirm, converters, updated, options);
}

Package* PackageReader::read(InterfaceDB* database, const QUrl& url, QSharedPointer<Report>& report,
                             Tev::Core::ProgressCB* progress, const ConfirmCallback& confirm,
                             const Converters* converters, bool* updated, quint8 options)
{
    if (updated)
        *updated = false;
    try {
        const QString urlText = url.toString();
        const ImporterSPtr importer = findImporter(database, url);
        if (!importer) {
            if (report) {
                QSharedPointer<Report> record = QSharedPointer<Report>::create(tr("No importer found"), 4);
                record->addChild(QStringLiteral("%1 %2").arg(tr("Url:"), url.path(QUrl::FullyDecoded)), 0);
                record->addChild(
                    QStringLiteral("%1 %2").arg(tr("Current Format Version:"), versionText(CurrentFormatVersion)), 0);
                report->addChild(record);
            }
            return nullptr;
        }

        std::unique_ptr<QIODevice> device(importer->createDevice(url));
        if (!device) {
            addError(report, QCoreApplication::translate("Qmx::Core", "Failed to create device for \"%1\"").arg(urlText));
            return nullptr;
        }
        if (!device->open(QIODevice::ReadOnly)) {
            addError(report, tr("Failed to open \"%1\"").arg(urlText));
            return nullptr;
        }

        Version formatVersion;
        if (!readFormatVersion(database, importer, device.get(), formatVersion, report)) {
            addError(report, tr("Failed to read version of URL \"%1\"").arg(urlText));
            return nullptr;
        }
        Version updaterVersion;
        if (!readUpdaterVersion(database, importer, device.get(), updaterVersion, report))
            updaterVersion = formatVersion;

        const QList<FormatUpdaterSPtr> formatList = formatUpdaters(database, importer, updaterVersion);
        const QList<PackageUpdaterSPtr> packageList = packageUpdaters(database, updaterVersion);

        bool updateNeeded = false;
        bool reporting = false;
        Version target;
        Version lastVersion;
        QString backupPath;
        if (formatList.isEmpty() && packageList.isEmpty()) {
            const UpdaterSPtr latest = latestUpdater(database, importer);
            if (latest && !isZeroVersion(formatVersion) && versionLess(latest->updaterVersion(), formatVersion)) {
                addError(report, tr("Application is too old to open URL\nURL : \"%1\"\nCurrent application manages "
                                    "format version \"%2\" instead of \"%3\"")
                                     .arg(urlText, versionText(latest->updaterVersion()), versionText(formatVersion)));
                return nullptr;
            }
        } else {
            updateNeeded = true;
            QList<UpdaterSPtr> all;
            for (const FormatUpdaterSPtr& updater : formatList)
                all.append(updater.staticCast<IUpdater>());
            for (const PackageUpdaterSPtr& updater : packageList)
                all.append(updater.staticCast<IUpdater>());
            sortByUpdaterVersion(all);
            for (const UpdaterSPtr& updater : all)
                reporting = reporting || !(updater->options() & IUpdater::Silent);
            target = targetFormatVersion(all);
            lastVersion = all.last()->updaterVersion();
            if (versionLess(updaterVersion, all.first()->minimumVersion())) {
                addError(report, tr("Cannot open package: the format is too old, and is not supported anymore"));
                return nullptr;
            }
            if (confirm) {
                QList<UpdaterSPtr> toConfirm;
                for (const UpdaterSPtr& updater : all) {
                    if (!(updater->options() & IUpdater::NoConfirmation))
                        toConfirm.append(updater);
                }
                if (!toConfirm.isEmpty() && !confirm(toConfirm, url, updaterVersion)) {
                    addError(report, tr("Update process stopped by user"));
                    return nullptr;
                }
            }
            if (!(options & NoBackup))
                backupPath = writeBackup(url, updaterVersion);
        }

        QByteArray text;
        if (!formatList.isEmpty()) {
            text = device->readAll();
            device.reset();
            auto buffer = std::make_unique<QBuffer>(&text);
            if (!buffer->open(QIODevice::ReadWrite))
                return nullptr;
            device = std::move(buffer);
            if (!applyFormatUpdaters(formatList, device.get(), report, progress))
                return nullptr;
        }

        std::unique_ptr<Tev::Data::BaseObject> root(importer->import(device.get(), report, progress));
        device.reset();
        text.clear();
        if (!root) {
            addError(report, tr("Failed to create package"));
            return nullptr;
        }
        auto* rawPackage = dynamic_cast<Package*>(root.get());
        if (!rawPackage) {
            addError(report, tr("Wrong root object type"));
            return nullptr;
        }
        root.release();
        std::unique_ptr<Package> package(rawPackage);

        if (!applyPackageUpdaters(0, packageList, package.get(), urlText, report, progress)) {
            addError(report, tr("Failed to update package"));
            return nullptr;
        }

        UrlAttributeList urlAttributes;
        urlAttributes.collect(*package);
        if (url.scheme() == QLatin1String("file")) {
            const Tev::Core::XmlValueConverterURLRelativeToAbsolute toAbsolute(url.toLocalFile());
            urlAttributes.apply(&toAbsolute);
        }
        if (converters) {
            for (const std::shared_ptr<Tev::Core::IXmlValueConverter>& converter : *converters)
                urlAttributes.apply(converter.get());
        }

        if (!applyPackageUpdaters(1, packageList, package.get(), urlText, report, progress)) {
            addError(report, tr("Failed to update package"));
            return nullptr;
        }

        if (updated)
            *updated = updateNeeded;
        if (!backupPath.isEmpty()) {
            if (QFileInfo::exists(backupPath)) {
                if (report && (reporting || !report->children().isEmpty()))
                    report->addChild(tr("Backup file generation done (\"%1\")").arg(backupPath), 1);
            } else {
                addError(report, tr("Backup file generation failed \"%1\"").arg(backupPath));
            }
        }
        if (!isZeroVersion(target))
            package->formatVersion.fromString(versionText(target).toStdString());
        if (!isZeroVersion(lastVersion))
            package->updaterVersion.fromString(versionText(lastVersion).toStdString());
        return package.release();
    } catch (const std::exception& exception) {
        addError(report, QString::fromUtf8(exception.what()));
    } catch (...) {
        addError(report, QCoreApplication::translate("Qmx::Core", "Unknown exception"));
    }
    return nullptr;
}

} // namespace Tev::VGRDataControl
