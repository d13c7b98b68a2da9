/*
 * Exports a material in two chained steps: exportVGRAR starts the project export into a temporary
 * folder, and runArchiveCooker then runs on a pool thread, where cook blocks until the child
 * process ends. The project's AsyncController carries cancellation for both steps, while the
 * result and the progress go through a separate future controller. The temporary folder is shared
 * by pointer between the steps. The cooker's folder is process-wide state behind a mutex and is
 * read when the cook starts.
 */
#include "assets/materialutils/export/ArchiveExport.h"

#include "assets/materialutils/MaterialUtilsLogger.h"
#include "assets/materialutils/export/GraphExport.h"
#include "assets/materialutils/export/ProgressForwarding.h"

#include "core/Exception.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>

#include <algorithm>

namespace Tev::MaterialUtils {

namespace {

const char* tag()
{
    return "MaterialUtils";
}

// In milliseconds, as QProcess expects: 600000 is ten minutes.
constexpr int kCookerTimeout = 600000;

QMutex& folderMutex()
{
    static QMutex mutex;
    return mutex;
}

// Hands out a reference, so the caller must hold folderMutex for as long as it uses it.
QString& cookerFolder()
{
    static QString folder;
    return folder;
}

// The entries the cook recorded, from the cooker's log on its standard error
// stream: each "[WARNING]" or "[ERROR]" line of the cooker's own tag, with the
// indented lines that continue it.
QStringList recordedEntries(const QByteArray& log)
{
    static const QStringList starts{QStringLiteral("[WARNING][VGRAR cooker]"), QStringLiteral("[ERROR][VGRAR cooker]")};
    QStringList entries;
    bool inEntry = false;
    for (const QString& line : QString::fromUtf8(log).split(QLatin1Char('\n'))) {
        // Lines with another tag match neither prefix, and their leading bracket also ends the
        // entry before them.
        const auto start = std::find_if(starts.begin(), starts.end(),
                                        [&line](const QString& prefix) { return line.startsWith(prefix); });
        if (start != starts.end()) {
            entries << line.mid(start->size()).trimmed();
            inEntry = true;
        } else if (inEntry && !line.startsWith(QLatin1Char('[')) && !line.trimmed().isEmpty()) {
            // Indentation itself is not tested: a line continues the entry when it is not blank
            // and does not begin with a bracket. "[ERROR][VGRAR cooker] bad graph" followed by "
            // node 3" becomes "bad graph node 3". An open entry means the list is not empty, so
            // last() is valid here.
            entries.last() += QLatin1Char(' ') + line.trimmed();
        } else {
            inEntry = false;
        }
    }
    return entries;
}

// Written when the cooker ran to its end with exit code 0 and wrote the archive.
ArchiveExportResult cook(const QString& program, const QStringList& arguments, const QString& archive)
{
    // Starts as not written; the returns before the log is read also leave the entries empty.
    ArchiveExportResult result;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted()) {
        materialUtilsLogger().error(tag()) << "Tev::MaterialUtils::runArchiveCooker(): cannot start "
                                           << program.toStdString() << ": " << process.errorString().toStdString();
        return result;
    }
    // The blocking wait needs no event loop, which a pool thread does not have, and it keeps
    // reading the pipes so that a long log cannot stall the cooker.
    if (!process.waitForFinished(kCookerTimeout)) {
        materialUtilsLogger().error(tag()) << "Tev::MaterialUtils::runArchiveCooker(): " << program.toStdString()
                                           << " did not finish in time and is stopped";
        process.kill();
        // Waits again after the kill, so that the process has a chance to end before the caller
        // removes the folder it reads from.
        process.waitForFinished();
        return result;
    }
    // The exit status is tested first, because an exit code means something only after a normal
    // exit.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        materialUtilsLogger().error(tag()) << "Tev::MaterialUtils::runArchiveCooker(): " << program.toStdString()
                                           << " failed with exit code " << process.exitCode() << " for "
                                           << archive.toStdString();
        return result;
    }
    // Read before the archive is looked for, so that the caller gets the entries even when no
    // archive was written.
    result.cookEntries = recordedEntries(process.readAllStandardError());
    if (!QFileInfo(archive).isFile()) {
        materialUtilsLogger().error(tag())
            << "Tev::MaterialUtils::runArchiveCooker(): the cooker wrote no archive " << archive.toStdString();
        return result;
    }
    result.written = true;
    // Entries do not make the export fail; with an archive in place they are only logged as
    // warnings.
    for (const QString& entry : result.cookEntries) {
        materialUtilsLogger().warning(tag()) << "Tev::MaterialUtils::runArchiveCooker(): " << archive.toStdString()
                                             << " holds what cooked; the cook recorded: " << entry.toStdString();
    }
    return result;
}

} // namespace

void setArchiveCookerFolder(const QString& folder)
{
    QMutexLocker lock(&folderMutex());
    cookerFolder() = folder;
}

QString archiveCookerProgram()
{
    QMutexLocker lock(&folderMutex());
    // Resolved on each call, so a folder set while a project is still being exported applies to
    // its cook.
    const QString folder = cookerFolder().isEmpty() ? QCoreApplication::applicationDirPath() : cookerFolder();
    return QDir(folder).filePath(QStringLiteral("cruccooker"));
}

void runArchiveCooker(const Tev::Async::FutureControllerSPtr<ArchiveExportResult>& controller, const QString& folder,
                      const QString& name, const std::shared_ptr<QTemporaryDir>& temporary,
                      std::shared_ptr<QObject>& watcher, Tev::Async::AsyncController& state)
{
    // Lets go of the progress forwarding first, so that late project values do not compete with
    // the cooking step's own.
    watcher.reset();
    try {
        // Throws when the operation was cancelled. This is the one place the step looks at the
        // state: cook does not receive it, so a later cancel lets a running cooker finish.
        Tev::Async::waitForResult(state);
    } catch (const Tev::Async::AsyncOperationCanceledException&) {
        temporary->remove();
        controller->cancelAndFinish();
        return;
    }
    const QString package = QDir(temporary->path()).filePath(name + QStringLiteral(".vgr"));
    const QString archive = QDir(folder).filePath(name + QStringLiteral(".vgrar"));
    const ArchiveExportResult written = cook(archiveCookerProgram(), {package, name, archive}, archive);
    temporary->remove();
    // Completes the extra step that exportVGRAR added to the range: a project of 0 to 5 becomes 0
    // to 6, and the end of the cook moves the value from 5 to 6. A failed cook advances it too.
    controller->setProgressValue(controller->progressValue() + 1);
    // A future that has already finished must not be given a second result.
    if (!controller->isFinished()) {
        controller->reportResult(written);
        controller->reportFinished();
    }
}

Tev::Async::AsyncOperation<ArchiveExportResult> exportVGRAR(const Tev::Assets::AssetReference* material,
                                             const ExportParameters& options, const QString& folder,
                                             const QString& name)
{
    using namespace Tev::Async;
    FutureControllerSPtr<ArchiveExportResult> controller =
        createFutureController<ArchiveExportResult>(QStringLiteral("Tev::MaterialUtils::exportVGRAR"));
    const QFuture<ArchiveExportResult> future = controller->future();

    // Shared because the pool step needs the folder after this function has returned. When the
    // last holder goes, the destructor removes the folder, even if that step never ran.
    auto temporary = std::make_shared<QTemporaryDir>();
    if (!temporary->isValid()) {
        materialUtilsLogger().error(tag()) << "Tev::MaterialUtils::exportVGRAR(): cannot make a temporary folder: "
                                           << temporary->errorString().toStdString();
        // The failure is an ordinary result with written false, not a cancellation. No project
        // operation exists yet, so the caller gets a fresh controller.
        controller->reportResult(ArchiveExportResult());
        controller->reportFinished();
        return AsyncOperation<ArchiveExportResult>(std::make_shared<AsyncController>(), future);
    }

    const AsyncOperation<void> project = exportVGR(material, options, temporary->path(), name);
    const std::shared_ptr<AsyncController> state = project.controller();
    const QFuture<void> projectFuture = project.future();
    std::shared_ptr<QObject> watcher = forwardProgress<void>(projectFuture, controller);

    // The capture keeps the watcher alive until the project is done, and the lambda is mutable
    // because runArchiveCooker resets that captured pointer.
    Private::chainInThreadPool<void>(projectFuture, [controller, folder, name, temporary, watcher, state,
                                                      projectFuture]() mutable {
        // The forwarding may lag behind: start the cooking step from the project's last values.
        controller->setProgressRange(projectFuture.progressMinimum(), projectFuture.progressMaximum() + 1);
        controller->setProgressValue(projectFuture.progressValue());
        runArchiveCooker(controller, folder, name, temporary, watcher, *state);
    });
    // Pairs the project's controller with the archive's future, so that cancelling the returned
    // operation reaches the project export as well as the check before the cook.
    return AsyncOperation<ArchiveExportResult>(state, future);
}

} // namespace Tev::MaterialUtils
