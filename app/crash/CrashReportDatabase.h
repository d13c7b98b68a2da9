// The crash database folder: lists the completed reports ("<uuid>.dmp" files,
// the suffix in any letter case) that the crash handler left, and deletes
// them. Files of other names in the folder are not reports and stay untouched.
// Used from one thread at a time.
#pragma once

#include <QString>
#include <QUuid>

#include <memory>
#include <vector>

namespace Tev::CrashCapture {

class CrashReportDatabase {
public:
    struct Report {
        QUuid uuid;
        QString filePath;
    };

    // Opens the database at `path`, creating the folder when missing; null
    // when it cannot be made.
    static std::unique_ptr<CrashReportDatabase> initialize(const QString& path);

    // Fills `reports`, newest first (by modification time, then name); 0 on
    // success, 1 when the folder cannot be listed.
    int getCompletedReports(std::vector<Report>& reports) const;
    // Removes the report of that UUID; 0 on success, 1 when it is not there or
    // cannot be removed.
    int deleteReport(const QUuid& uuid);

    const QString& path() const { return m_path; }

private:
    explicit CrashReportDatabase(QString path);

    QString m_path;
};

} // namespace Tev::CrashCapture
