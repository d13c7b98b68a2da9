// Finds out whether a newer release of the program is published: a worker
// thread checks once after start-up, then once a day (once an hour after a
// failed check), and QML may check at any time. Keeps the latest version, its
// release notes and whether the user should be told. The stored values are
// read under a read-write lock from any thread; the change signals are
// emitted on the thread that ran the check. Start and stop belong to the
// main thread.
#pragma once

#include <QObject>
#include <QPair>
#include <QString>

#include <memory>

class QCommandLineParser;

namespace Tev::CrucGUI {

class UpdateCheckWorker;

class UpdateManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString applicationLatestVersion READ applicationLatestVersion NOTIFY applicationLatestVersionChanged)
    Q_PROPERTY(QString applicationLatestRN READ applicationLatestRN NOTIFY applicationLatestRNChanged)
    Q_PROPERTY(bool applicationHasNewVersion READ applicationHasNewVersion NOTIFY applicationHasNewVersionChanged)
    Q_PROPERTY(QString checkOutcome READ checkOutcome NOTIFY checkOutcomeChanged)
public:
    // The parser (not owned, may be null) is asked for "skip-version-check".
    explicit UpdateManager(QCommandLineParser* parser = nullptr, QObject* parent = nullptr);
    ~UpdateManager() override;

    // "UpdateManager" in the QML module "QQCrucivel" 1.0.
    static void registerQmlType();

    // Downloads the release notes on the calling thread (waiting in a local
    // event loop while the main thread carries the request) and stores the
    // latest version; false when the feed gave none or no feed address is
    // set. Either way checkOutcome then says what the check found.
    Q_INVOKABLE bool checkNewVersion(bool forceNewVersion);
    Q_INVOKABLE bool checkNewVersion();

    // Starts the worker unless checking is disabled; once.
    void runCheckForUpdateThread();
    // Stops and joins the worker at once, abandoning a check in progress.
    void stopCheckForUpdateThread();

    QString applicationLatestVersion() const;
    // The release notes of the latest version as plain text.
    QString applicationLatestRN() const;
    // The feed's rich text as plain text lines, without images or links.
    static QString releaseNotesAsPlainText(const QString& notes);
    bool applicationHasNewVersion() const;
    // What the last check asked for by checkNewVersion found, in words for
    // the window; empty before one.
    QString checkOutcome() const;

signals:
    void applicationLatestVersionChanged();
    void applicationLatestRNChanged();
    void applicationHasNewVersionChanged();
    void checkOutcomeChanged();

private:
    friend class UpdateCheckWorker;
    // Stores the outcome of a check (release notes, version) and raises the
    // flag when the version is news to the user.
    bool applyCheck(const QPair<QString, QString>& notes, bool forceNewVersion, const QString& latestIgnoredVersion);
    void setCheckOutcome(const QString& outcome);

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace Tev::CrucGUI
