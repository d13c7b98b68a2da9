// Sets up crash capture for the desktop program and deals with the crash of
// the previous run: makes sure the crash database folder exists, offers the
// newest report left there through the crash report dialog and deletes what
// is done with, then installs the fatal-signal handlers with the program's
// annotations. Also keeps the extra-fields file whose entries become the tags
// of a later crash report. GUI thread only: `start` may show modal dialogs.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

namespace Tev {

struct CrashReporterSettings {
    // Display name: annotation "productName" and the dialog's titles.
    QString productName;
    // The report's "product"; also the title of the critical-error box.
    QString product;
    // Annotation "version" and the report's "build_id".
    QString buildId;
    // Further files offered with the crash report.
    QStringList attachments;
    // The dialog's disclaimer (empty keeps the form's).
    QString disclaimer;
    // The extra-fields JSON file.
    QString extraFieldsPath;
};

struct CrashCheckResult {
    bool crashFound = false;
    bool reportSent = false;
};

class CrashReporter {
public:
    explicit CrashReporter(const CrashReporterSettings& settings);
    ~CrashReporter();
    CrashReporter(const CrashReporter&) = delete;
    CrashReporter& operator=(const CrashReporter&) = delete;

    // Replaces the extra-fields file; a file that cannot be written is left alone.
    void saveExtraFields(const QMap<QString, QString>& fields) const;
    // The entries of the extra-fields file; empty when it is missing or not a
    // JSON object.
    QMap<QString, QString> readExtraFields() const;

    // The database folder, the previous-crash check, then the handlers.
    CrashCheckResult start();
    // Offers the newest completed report of the database at `databasePath`
    // and deletes the others.
    CrashCheckResult checkForPreviousCrash(const QString& databasePath) const;

    // "Crashpad" in the program's local application data folder.
    static QString databasePath();

private:
    int showCrashDialog(const QString& dumpPath, const QMap<QString, QString>& extraFields) const;

    std::unique_ptr<CrashReporterSettings> d;
};

} // namespace Tev
