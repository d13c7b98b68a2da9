/*
 * Collects the inputs of a cook and turns its outcome into log lines and an archive. Each push
 * checks its path at once and logs a refusal, so the lists that cook() reads later hold only paths
 * that passed. archive() packs what the last successful cook left in the members.
 */
#include "cooker/api/ApiHandle.h"
#include "core/files/RegularFile.h"

#include "cooker/api/CookedArchive.h"
#include "core/logging/Report.h"
#include "qmx/cooker/errors.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace Tev::Cooker {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("QObject", text);
}

} // namespace

QString fromLatin1Arg(const char* text)
{
    return QString::fromLatin1(text);
}

QString fromWideArg(const char16_t* text)
{
    return QString::fromUtf16(text);
}

uint32_t ApiHandle::pushPackageFile(const QString& path)
{
    if (!QFileInfo::exists(path)) {
        log(1, tr("I/O Error: cannot find package '%1'").arg(path));
        return SorbexCookerPackageNotFound;
    }
    // A FIFO or a device would block the reader for ever.
    if (!Tev::CrucBase::isRegularFile(path)) {
        log(1, tr("I/O Error: package '%1' is not a regular file").arg(path));
        return SorbexCookerPackageNotFound;
    }
    m_packages.append(path);
    return SorbexCookerSuccess;
}

uint32_t ApiHandle::pushPostFilterFile(const QString& path)
{
    const uint32_t status = pushPackageFile(path);
    // The path is in both lists now: m_packages gets it read, the set makes cookWith() treat it as
    // a filter. A refused path enters neither.
    if (status == SorbexCookerSuccess)
        m_postFilters.insert(path);
    return status;
}

uint32_t ApiHandle::pushIncludeDir(const QString& directory, const char* alias)
{
    if (!QFileInfo(directory).isDir()) {
        log(0, tr("I/O Error: cannot find directory '%1'").arg(directory));
        return SorbexCookerDirectoryNotFound;
    }
    // A null and an empty alias both mean "vgr". Folders of one alias collect in push order, and
    // loadPackage() uses the first non-empty one.
    const QString key = alias != nullptr && alias[0] != '\0' ? QString::fromLatin1(alias) : QStringLiteral("vgr");
    m_includeDirs[key].append(directory);
    return SorbexCookerSuccess;
}

void ApiHandle::forwardErrors(Errors& errors)
{
    for (const Errors::Entry& entry : errors.entries())
        log(entry.level - 1, entry.message);
    // Emptied so that the call after the next cook stage doesn't log these entries again.
    errors.clear();
}

void ApiHandle::logReport(const Tev::Core::Report& item, int depth)
{
    const bool shown = !item.text().isEmpty();
    if (shown) {
        // Report level 3 goes out as 0 and level 4 as 1; other levels become -1.
        const int level = item.level() == 3 ? 0 : (item.level() == 4 ? 1 : -1);
        log(level, QString(3 * depth, QLatin1Char(' ')) + item.text());
    }
    // Children of an item without text keep its depth, so a mere container adds no indentation.
    for (const Tev::Core::ReportSPtr& child : item.children())
        logReport(*child, shown ? depth + 1 : depth);
}

const std::string& ApiHandle::archive(const char16_t* name)
{
    // Built once per cook: until cook() clears the string, later requests get the same archive,
    // whatever name they pass.
    if (m_archive.empty()) {
        std::string base;
        if (name != nullptr) {
            base = QString::fromUtf16(name).toStdString();
        } else if (!m_packages.isEmpty()) {
            const QString fileName = QFileInfo(m_packages.first()).fileName();
            // The base ends at the first dot: "wood.v2.pkg" gives "wood".
            base = fileName.section(QLatin1Char('.'), 0, 0).toStdString();
        }
        // Packing appends to m_archive, so a failure may leave part of a container there. Clearing
        // it tells the caller of the failure and lets the next request try again.
        if (!packCookedArchive(m_archive, base, m_assembly, m_ioDescription, m_externalFiles,
                               m_storeUncompressed ? 0 : 80))
            m_archive.clear();
    }
    return m_archive;
}

} // namespace Tev::Cooker
