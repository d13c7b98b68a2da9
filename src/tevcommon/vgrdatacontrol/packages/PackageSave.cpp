/*
 * Serialises one package to XML in memory and puts the result in place of the target file.
 * savePackage only supplies default rules and hands over to writePackageFile, which creates the
 * folder, opens the temporary file, runs the writer with its path filters into a byte array and
 * then writes and commits that array. Each failure is logged and answered with false.
 */
#include "vgrdatacontrol/packages/PackageSave.h"
#include "core/files/SafeSaveFile.h"

#include "core/urls/XmlValueConverter.h"
#include "data/xml/XmlObjectWriter.h"
#include "vgrdata/content/Package.h"
#include "vgrdatacontrol/VGRDataControlLogger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace Tev::VGRDataControl {

namespace {

const char* const kLogTag = "PackageExporter";

QString aliasedPath(const Tev::Core::UrlAliases& aliases, const QDir& folder, const Tev::Core::FilePathMgrSPtr& rules,
                    const QString& value)
{
    return aliases.toAliasedUrl(folder.absolutePath(), value, rules);
}

} // namespace

bool savePackage(Tev::VGRData::Content::Package& package, const QString& path, const Tev::Core::UrlAliases& aliases,
                 const Tev::Core::FilePathMgrSPtr& rules)
{
    // The callee hands the rules to its filters without testing them, so a null pointer has to be
    // replaced here.
    const Tev::Core::FilePathMgrSPtr used = rules ? rules : Tev::Core::FilePathMgrSPtr::create(0, 0);
    return writePackageFile(package, path, aliases, used);
}

bool writePackageFile(Tev::VGRData::Content::Package& package, const QString& path,
                      const Tev::Core::UrlAliases& aliases, const Tev::Core::FilePathMgrSPtr& rules)
{
    const QString folderPath = QFileInfo(path).absolutePath();
    if (!QDir::root().mkpath(folderPath)) {
        logger().error(kLogTag) << QCoreApplication::translate("QObject", "Fail to create directory %1").arg(folderPath);
        return false;
    }
    Tev::CrucBase::SafeSaveFile file(path);
    // Unbuffered, so that a short write shows in the count written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        logger().error(kLogTag) << QCoreApplication::translate("QObject", "Fail to open file %1").arg(path);
        return false;
    }

    // The whole document is built in memory first, so that its size can be compared with the count
    // written.
    QByteArray document;
    Tev::Data::XmlObjectWriter writer(&document);
    const Tev::Core::PathXmlFilter pathFilter;
    writer.addValueFilter(1, [&pathFilter, &path, rules](const QString& value) {
        return pathFilter.toRelativePath(path, value, rules);
    });
    // The alias filter needs the folder because the filter before it may already have made the
    // value relative; filters added in the other order would hand it absolute paths instead.
    const QDir folder(folderPath);
    writer.addValueFilter(1, [&aliases, folder, rules](const QString& value) {
        return aliasedPath(aliases, folder, rules, value);
    });
    const bool written = Tev::Data::writeXmlDocument(writer, package);
    // The previous file is replaced only once every byte reached the
    // temporary copy beside it.
    if (!written || writer.hasError() || file.write(document) != document.size() || !file.commit()) {
        file.cancelWriting();
        logger().error(kLogTag) << QCoreApplication::translate("QObject", "Fail to write file %1").arg(path);
        return false;
    }
    return true;
}

} // namespace Tev::VGRDataControl
