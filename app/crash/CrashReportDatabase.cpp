#include "crash/CrashReportDatabase.h"

#include "core/files/RegularFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace Tev::CrashCapture {

namespace {

// The UUID of a report file's name, null for any other file.
QUuid reportUuid(const QFileInfo& file)
{
    // Only what the handler wrote: a link planted here would hand another
    // file's content to the report.
    if (!Tev::CrucBase::isOwnRegularFile(file.absoluteFilePath()) || file.suffix().compare(QLatin1String("dmp"), Qt::CaseInsensitive) != 0)
        return {};
    const QString base = file.completeBaseName();
    // Only the plain text form the handler writes; braces or other spellings
    // are not ours.
    if (base.size() != 36)
        return {};
    return QUuid::fromString(base);
}

} // namespace

CrashReportDatabase::CrashReportDatabase(QString path)
    : m_path(std::move(path))
{
}

std::unique_ptr<CrashReportDatabase> CrashReportDatabase::initialize(const QString& path)
{
    if (path.isEmpty() || !QDir().mkpath(path))
        return nullptr;
    return std::unique_ptr<CrashReportDatabase>(new CrashReportDatabase(QDir(path).absolutePath()));
}

int CrashReportDatabase::getCompletedReports(std::vector<Report>& reports) const
{
    reports.clear();
    const QDir folder(m_path);
    if (!folder.exists() || !QFileInfo(m_path).isReadable())
        return 1;
    struct Found {
        Report report;
        QDateTime modified;
    };
    std::vector<Found> found;
    for (const QFileInfo& file : folder.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
        const QUuid uuid = reportUuid(file);
        if (uuid.isNull())
            continue;
        found.push_back({{uuid, file.absoluteFilePath()}, file.lastModified()});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return a.modified > b.modified; });
    for (Found& entry : found)
        reports.push_back(std::move(entry.report));
    return 0;
}

int CrashReportDatabase::deleteReport(const QUuid& uuid)
{
    std::vector<Report> reports;
    if (getCompletedReports(reports) != 0)
        return 1;
    int result = 1;
    for (const Report& report : reports) {
        if (report.uuid == uuid)
            result = QFile::remove(report.filePath) ? 0 : 1;
    }
    return result;
}

} // namespace Tev::CrashCapture
