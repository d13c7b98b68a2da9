/*
 * At program start, offers the report of an earlier crash to the user and then arms crash capture
 * for the present run. `start` prepares the database folder, runs `checkForPreviousCrash` on it
 * and only then installs the handlers, so the reports it lists come from before this run's
 * capture. The extra fields take a longer path: `saveExtraFields` writes them as JSON, and a later
 * check reads them back and hands them to the dialog along with the dump. Problems with the
 * folder, the handlers or the fields file are logged and do not stop the program.
 */
#include "crash/CrashReporter.h"

#include "crash/CrashCapture.h"
#include "crash/CrashReportDatabase.h"
#include "crash/CrashReporterLogger.h"

#include "reports/CrashReportDialog.h"
#include "reports/ReportServerSettings.h"

#include "core/files/RegularFile.h"
#include "core/files/SafeSaveFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTextStream>

namespace Tev {

namespace {

// The no-reply address sent as the "email" annotation; empty when unset.
QString crashEmailKey() { return QStringLiteral("onlineServices/crashReportEmail"); }

// Extra-fields files larger than this are not read.
constexpr qint64 maximumExtraFieldsSize = 1024 * 1024;

} // namespace

CrashReporter::CrashReporter(const CrashReporterSettings& settings)
    : d(std::make_unique<CrashReporterSettings>(settings))
{
}

CrashReporter::~CrashReporter() = default;

QString CrashReporter::databasePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("Crashpad"));
}

void CrashReporter::saveExtraFields(const QMap<QString, QString>& fields) const
{
    QJsonObject object;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        object.insert(it.key(), it.value());
    QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Indented);
    // Qt indents by four spaces already; the file is the platform's text.
    // Never written through a link another user may have planted in its place.
    Tev::CrucBase::SafeSaveFile file(d->extraFieldsPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        crashReporterLogger().warning("CrashReporter")
            << "The crash report's fields are not saved: " << file.errorString();
        return;
    }
    QTextStream stream(&file);
    stream << QString::fromUtf8(text);
    // The stream buffers its text, so it must reach the file before `commit`; otherwise the commit
    // would run without the part still held back.
    stream.flush();
    if (!file.commit())
        crashReporterLogger().warning("CrashReporter")
            << "The crash report's fields are not saved: " << file.errorString();
}

QMap<QString, QString> CrashReporter::readExtraFields() const
{
    QMap<QString, QString> fields;
    // Only the file this program wrote: a link planted there would send a file
    // of the user's with the next report.
    QFile file;
    // A file of exactly 1048576 bytes is still read; one byte more gives the empty map.
    if (!Tev::CrucBase::openOwnRegularFile(file, d->extraFieldsPath) || file.size() > maximumExtraFieldsSize)
        return fields;
    QTextStream stream(&file);
    const QJsonDocument document = QJsonDocument::fromJson(stream.readAll().toUtf8());
    // Text that does not parse gives a null document, which ends here as well.
    if (!document.isObject())
        return fields;
    const QJsonObject object = document.object();
    // A value that is not a JSON string becomes an empty string: `{"a": 5}` yields the key "a"
    // with no text.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        fields.insert(it.key(), it.value().toString());
    return fields;
}

CrashCheckResult CrashReporter::start()
{
    const QString database = databasePath();
    if (!QDir(database).exists())
        QDir().mkpath(database);
    // The reports are made there from a signal handler, which can check
    // nothing: a folder another user can change gets none.
    const QString refusal = Tev::CrucBase::unsafeFolderReason(database);
    // Refusing here skips the previous-crash check too: no report is offered or deleted, and both
    // flags of the result stay false.
    if (!refusal.isEmpty()) {
        crashReporterLogger().warning("CrashReporter") << "Crash capture is off: " << refusal;
        return CrashCheckResult();
    }
    const CrashCheckResult result = checkForPreviousCrash(database);

    QMap<QString, QString> annotations;
    annotations.insert(QStringLiteral("email"), Tev::Reports::reportSetting(crashEmailKey()));
    annotations.insert(QStringLiteral("platform"), QStringLiteral("linux"));
    annotations.insert(QStringLiteral("productName"), d->productName);
    annotations.insert(QStringLiteral("version"), d->buildId);
    // A failed installation is only logged; the outcome of the check above is still returned.
    if (!Tev::CrashCapture::installHandler(database, d->buildId, annotations))
        crashReporterLogger().warning("CrashReporter") << "Crash capture could not be installed";
    return result;
}

CrashCheckResult CrashReporter::checkForPreviousCrash(const QString& path) const
{
    CrashCheckResult result;
    const std::unique_ptr<Tev::CrashCapture::CrashReportDatabase> database =
        Tev::CrashCapture::CrashReportDatabase::initialize(path);
    if (!database)
        return result;
    std::vector<Tev::CrashCapture::CrashReportDatabase::Report> reports;
    const int status = database->getCompletedReports(reports);
    if (status != 0) {
        crashReporterLogger().warning("CrashReporter")
            << "Failed to retrieve the latest crash dumps (error: " << status << ")";
        return result;
    }
    if (reports.empty())
        return result;

    // Set before the dialog opens, so it stays true whatever the user answers.
    result.crashFound = true;
    // The list is sorted newest first, so `front` is the latest crash.
    const int code = showCrashDialog(reports.front().filePath, readExtraFields());
    // A report that failed to go out stays in the folder and is offered again at the next start.
    // Every other code, cancelling included, deletes it.
    if (code != CrashReportDialog::failedCode)
        database->deleteReport(reports.front().uuid);
    if (code == CrashReportDialog::sentCode)
        result.reportSent = true;
    // Starts at 1 because the newest was dealt with above. With three reports and a failed
    // sending, the newest remains and the two older ones go.
    for (std::size_t i = 1; i < reports.size(); ++i)
        database->deleteReport(reports[i].uuid);
    return result;
}

int CrashReporter::showCrashDialog(const QString& dumpPath, const QMap<QString, QString>& extraFields) const
{
    // The first check that fails decides the message.
    QString error;
    if (dumpPath.isEmpty())
        error = QStringLiteral("no dump file path");
    else if (d->buildId.isEmpty())
        error = QStringLiteral("no build id");
    else if (!dumpPath.endsWith(QLatin1String(".dmp"), Qt::CaseSensitive))
        error = QStringLiteral("bad dump file");
    else if (!QFileInfo::exists(dumpPath))
        error = QStringLiteral("dump file not found");
    if (!error.isEmpty()) {
        QMessageBox::critical(nullptr, d->product, QStringLiteral("Crash reporter critical error: %1").arg(error),
                              QMessageBox::Ok);
        // Counts as cancelled rather than failed, so the caller deletes the unusable report
        // instead of showing this box at every start.
        return CrashReportDialog::cancelledCode;
    }
    // Attachments that do not exist at this moment, and folders, are left out without a message.
    QStringList existing;
    for (const QString& attachment : d->attachments) {
        if (QFileInfo(attachment).isFile())
            existing << attachment;
    }
    CrashReportDialog dialog(d->product, dumpPath, existing, d->productName, d->buildId, d->disclaimer, extraFields,
                             nullptr);
    return dialog.exec();
}

} // namespace Tev
