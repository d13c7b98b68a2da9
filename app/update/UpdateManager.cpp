/*
 * Holds the result of the release checks and tells QML about it. The worker's check and the one a
 * user asks for both end in applyCheck(), which stores version and notes under the write lock and
 * decides whether to raise the new-version flag; only checkNewVersion() also words an outcome.
 * Signals are emitted after the lock is released, because a directly connected slot may call a
 * getter that takes the same lock.
 */
#include "update/UpdateManager.h"

#include "update/CrucGuiLogger.h"
#include "update/UpdateCheckWorker.h"

#include "news/ReleaseNotes.h"

#include "core/BaseUtils.h"
#include "settings/UserSettingsController.h"

#include <QCommandLineParser>
#include <QQmlEngine>
#include <QReadLocker>
#include <QReadWriteLock>
#include <QTextDocumentFragment>
#include <QWriteLocker>

namespace Tev::CrucGUI {

namespace {
const char* const logTag = "UpdateManager";
} // namespace

struct UpdateManager::Private {
    // The worker only stores the reference here, as the manager is still under construction; its
    // thread starts later, in runCheckForUpdateThread().
    explicit Private(UpdateManager& manager, QCommandLineParser* parser)
        : worker(manager)
        , parser(parser)
    {
    }

    mutable QReadWriteLock stateLock;
    QString latestVersion;
    QString latestReleaseNotes;
    bool hasNewVersion = false;
    QString checkOutcome;
    UpdateCheckWorker worker;
    QCommandLineParser* parser = nullptr;
};

UpdateManager::UpdateManager(QCommandLineParser* parser, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>(*this, parser))
{
}

UpdateManager::~UpdateManager()
{
    // Joins the worker while the whole manager still exists, since its thread calls applyCheck()
    // and uses the lock in d.
    stopCheckForUpdateThread();
}

void UpdateManager::registerQmlType()
{
    qmlRegisterType<UpdateManager>("QQCrucivel", 1, 0, "UpdateManager");
}

bool UpdateManager::checkNewVersion(bool forceNewVersion)
{
    // No address is set by default: that is no failure of the feed, and the
    // user who asked is told why nothing was looked up.
    if (Tev::AppUtils::releaseNotesFeedUrl().isEmpty()) {
        crucGuiLogger().info(logTag) << "No release-notes address is set: nothing to check";
        setCheckOutcome(tr("No release-notes address is set: there is nowhere to look for a newer version."));
        return false;
    }
    const QPair<QString, QString> notes = Tev::AppUtils::releaseNotes();
    const Tev::Settings::UserSettingsController* controller = Tev::Settings::UserSettingsSingleton::controller();
    const QString ignored = controller ? controller->settings()->latestIgnoredVersion() : QString();
    const bool checked = applyCheck(notes, forceNewVersion, ignored);
    if (!checked)
        setCheckOutcome(tr("The release notes could not be read: the log says why."));
    else if (Tev::AppUtils::isVersionNewer(Tev::CrucBase::versionString(), notes.second))
        setCheckOutcome(tr("Version %1 is ready to download.").arg(notes.second));
    else
        setCheckOutcome(tr("This is the latest version."));
    return checked;
}

bool UpdateManager::checkNewVersion()
{
    return checkNewVersion(false);
}

bool UpdateManager::applyCheck(const QPair<QString, QString>& notes, bool forceNewVersion,
                               const QString& latestIgnoredVersion)
{
    const QString& version = notes.second;
    // An empty version stands for a failed check; returning here leaves the result of an earlier
    // check in place.
    if (version.isEmpty()) {
        crucGuiLogger().warning(logTag)
            << "Tev::CrucGUI::UpdateManager::checkNewVersion() Error while retireving latest version";
        return false;
    }
    bool announce = false;
    {
        QWriteLocker lock(&d->stateLock);
        d->latestVersion = version;
        d->latestReleaseNotes = notes.first;
        // The version must be newer than the running one and, unless forced, also newer than the
        // ignored one. With 2.1 running and 2.3 ignored, a feed that offers 2.3 stays quiet, one
        // that offers 2.4 is announced, and forceNewVersion announces 2.3 as well.
        if (Tev::AppUtils::isVersionNewer(Tev::CrucBase::versionString(), version)
            && (forceNewVersion || Tev::AppUtils::isVersionNewer(latestIgnoredVersion, version))) {
            d->hasNewVersion = true;
            announce = true;
        }
    }
    if (announce) {
        emit applicationLatestVersionChanged();
        emit applicationLatestRNChanged();
        emit applicationHasNewVersionChanged();
    }
    return true;
}

void UpdateManager::runCheckForUpdateThread()
{
    // optionNames() lists the options found on the command line, so the parser must have processed
    // it before this call.
    const bool skippedByOption =
        d->parser && d->parser->optionNames().contains(QStringLiteral("skip-version-check"));
    // Only the exact value 1 disables the check; an unset variable or a word such as true does
    // not.
    if (skippedByOption || qgetenv("SORBEX_CRUCIVEL_SKIP_CHECK_FOR_UPDATES") == "1") {
        crucGuiLogger().info(logTag) << "Tev::CrucGUI::UpdateManager::runCheckForUpdateThread(): update check disabled";
        return;
    }
    d->worker.start();
}

void UpdateManager::stopCheckForUpdateThread()
{
    d->worker.stop();
}

QString UpdateManager::applicationLatestVersion() const
{
    QReadLocker lock(&d->stateLock);
    return d->latestVersion;
}

QString UpdateManager::applicationLatestRN() const
{
    QString notes;
    {
        QReadLocker lock(&d->stateLock);
        // Copied under the lock and converted after it, so that parsing the HTML does not hold up
        // a writer.
        notes = d->latestReleaseNotes;
    }
    return releaseNotesAsPlainText(notes);
}

QString UpdateManager::releaseNotesAsPlainText(const QString& notes)
{
    // The feed is outside input: shown as rich text, its images and links
    // would be fetched or opened from wherever it names. Its paragraphs,
    // line breaks and list items are kept as lines; images and markup go.
    QString text = QTextDocumentFragment::fromHtml(notes).toPlainText();
    // This character stands in the text where the rich text had an image.
    text.remove(QChar::ObjectReplacementCharacter);
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::Nbsp, QLatin1Char(' '));
    return text.trimmed();
}

bool UpdateManager::applicationHasNewVersion() const
{
    QReadLocker lock(&d->stateLock);
    return d->hasNewVersion;
}

QString UpdateManager::checkOutcome() const
{
    QReadLocker lock(&d->stateLock);
    return d->checkOutcome;
}

void UpdateManager::setCheckOutcome(const QString& outcome)
{
    {
        QWriteLocker lock(&d->stateLock);
        d->checkOutcome = outcome;
    }
    emit checkOutcomeChanged();
}

} // namespace Tev::CrucGUI
