#include "core/settings/ApplicationSettings.h"

#include "core/application/ApplicationVersion.h"
#include "core/BaseLogger.h"
#include "core/settings/DefaultSettings.h"
#include "core/Exception.h"
#include "core/logging/Log.h"
#include "core/application/StandardDirectories.h"
#include "core/files/TempFiles.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <atomic>

namespace Tev::Core {

namespace {

QString tag()
{
    return QStringLiteral("ApplicationSettings");
}

std::atomic<bool> dataDirCreationAttempted{false};
std::atomic<bool> documentsDirCreationAttempted{false};

QDir createdOnce(const QDir& dir, std::atomic<bool>& attempted)
{
    if (!attempted.exchange(true))
        QDir::root().mkpath(dir.absolutePath());
    return dir;
}

} // namespace

ApplicationSettings::IDelegate::~IDelegate() = default;

struct ApplicationSettings::Private {
    IDelegateSPtr delegate;
};

ApplicationSettings::ApplicationSettings() : d(std::make_unique<Private>())
{
    d->delegate = IDelegateSPtr(new ApplicationSettingsDefaultDelegate());
}

ApplicationSettings::~ApplicationSettings() = default;

ApplicationSettings& ApplicationSettings::instance()
{
    static ApplicationSettings front;
    return front;
}

void ApplicationSettings::destroyInstance()
{
    instance().d.reset();
}

ApplicationSettings::IDelegate& ApplicationSettings::delegate()
{
    if (!d || !d->delegate)
        Tev::Exception::throwInternalException<0>(Tev::CrucBase::baseLogger(), "ApplicationSettings",
                                                  "Tev::Core::ApplicationSettings used after destroyInstance()");
    return *d->delegate;
}

void ApplicationSettings::setDelegate(const IDelegateSPtr& delegate)
{
    if (!d)
        d = std::make_unique<Private>();
    if (d->delegate != delegate)
        d->delegate = delegate;
}

ISettingsSPtr ApplicationSettings::settings(const QString& name) { return delegate().settings(name); }
ISettingsSPtr ApplicationSettings::settings() { return settings(QString()); }
ISettingsSPtr ApplicationSettings::userPreferences() { return settings(QStringLiteral("user_preferences")); }
ISettingsSPtr ApplicationSettings::defaultSettings() { return delegate().defaultSettings(); }
ISettingsSPtr ApplicationSettings::globalSettings() { return delegate().globalSettings(); }
QList<ISettingsSPtr> ApplicationSettings::allSettings() { return delegate().allSettings(); }

QList<ISettingsSPtr> ApplicationSettings::allSettingsReversed()
{
    QList<ISettingsSPtr> reversed;
    const QList<ISettingsSPtr> all = allSettings();
    for (auto it = all.crbegin(); it != all.crend(); ++it)
        reversed.append(*it);
    return reversed;
}

QDir ApplicationSettings::applicationDir() { return delegate().applicationDir(); }
QDir ApplicationSettings::applicationInstallDir() { return delegate().applicationInstallDir(); }
QDir ApplicationSettings::applicationDataDir() { return delegate().applicationDataDir(); }
QDir ApplicationSettings::applicationDocumentsDir() { return delegate().applicationDocumentsDir(); }
QDir ApplicationSettings::applicationTempDir() { return delegate().applicationTempDir(); }

QDir ApplicationSettings::applicationResourceDir()
{
    const QString path = findFile(QStringLiteral("resources"));
    if (path.isEmpty())
        Log::warning(tag(), QStringLiteral("Resources Path not found"));
    return QDir(path);
}

QDir ApplicationSettings::newTempDir(const QString& name)
{
    const QString folderName = name.isEmpty() ? QStringLiteral("tmp") : name;
    // An empty QDir is the working folder: without a temporary folder there
    // is nowhere to put the new one.
    const QDir temp = applicationTempDir();
    if (temp.path().isEmpty() || temp.path() == QLatin1String("."))
        throw Tev::Exception::IOException(
            QStringLiteral("No temporary folder to create '%1' in").arg(folderName).toStdString());
    const QString base = temp.absoluteFilePath(folderName);
    for (int n = 0;; ++n) {
        QDir candidate(base + QString::number(n));
        if (candidate.exists())
            continue;
        if (!QDir::root().mkpath(candidate.absolutePath()))
            throw Tev::Exception::IOException(
                QStringLiteral("Cannot create the temporary folder '%1'").arg(candidate.absolutePath()).toStdString());
        return candidate;
    }
}

QList<QDir> ApplicationSettings::searchDirs()
{
    QList<QDir> dirs{applicationInstallDir()};
    const QDir executableDir(QCoreApplication::applicationDirPath());
    if (!dirs.contains(executableDir))
        dirs.append(executableDir);
    return dirs;
}

QString ApplicationSettings::locateFile(const QString& name)
{
    const QList<QDir> dirs = searchDirs();
    for (const QDir& dir : dirs) {
        const QString candidate = dir.absoluteFilePath(name);
        if (QFileInfo::exists(candidate))
            return QDir::cleanPath(candidate);
    }
    return QString();
}

QString ApplicationSettings::findFile(const QString& name)
{
    const QString path = locateFile(name);
    if (path.isEmpty())
        Log::warning(tag(), QStringLiteral("File not found: %1").arg(name));
    return path;
}

QString ApplicationSettings::findExecutable(const QString& name)
{
    // Helper programs carry no suffix on this platform.
    return findFile(name);
}

void ApplicationSettings::logEnvironment()
{
    Log::info(tag(), QStringLiteral("ApplicationInstallDir: %1").arg(applicationInstallDir().absolutePath()));
    const QString resources = findFile(QStringLiteral("resources"));
    if (resources.isEmpty())
        Log::warning(tag(), QStringLiteral("Resources Path not found"));
    Log::info(tag(), QStringLiteral("ApplicationResourceDir: %1").arg(QDir(resources).absolutePath()));
    Log::info(tag(), QStringLiteral("ApplicationDocumentsDir: %1").arg(applicationDocumentsDir().absolutePath()));
    const QStringList pluginPaths = QCoreApplication::libraryPaths();
    if (pluginPaths.isEmpty()) {
        Log::warning(tag(), QStringLiteral("No Plugins path found !"));
    } else {
        Log::info(tag(), QStringLiteral("Plugins Directories:"));
        for (const QString& path : pluginPaths)
            Log::info(tag(), QStringLiteral("   %1").arg(path));
    }
    logSettings(settings());
}

void ApplicationSettings::logSettings(const ISettingsSPtr& settings)
{
    struct Skip {
        QString prefix;
        bool announced;
    };
    Skip skips[] = {{QStringLiteral("5_x/"), false},
                    {QStringLiteral("6_x/"), false},
                    {QStringLiteral("session/properties/widgetsState/"), false}};
    Log::info(tag(), QStringLiteral("Settings:"));
    const QStringList keys = settings->allKeys();
    for (const QString& key : keys) {
        Skip* skip = nullptr;
        for (Skip& candidate : skips) {
            if (key.startsWith(candidate.prefix)) {
                skip = &candidate;
                break;
            }
        }
        if (skip) {
            if (!skip->announced) {
                skip->announced = true;
                Log::info(tag(), QStringLiteral("   Skip all data under '%1'").arg(skip->prefix));
            }
            continue;
        }
        const QVariant value = settings->value(key, QVariant());
        const QString text = value.isValid() ? value.toString() : QStringLiteral("INVALID");
        Log::info(tag(), QStringLiteral("   %1=%2").arg(key, text));
    }
}

ApplicationSettingsDefaultDelegate::ApplicationSettingsDefaultDelegate()
    : m_store(new DefaultSettings(ApplicationVersion::organizationName(), ApplicationVersion::applicationName(),
                                  nullptr))
{
    const ApplicationVersion& version = ApplicationVersion::instance();
    if (!(version.isSet() && version.major() > 6)) {
        const int major = version.isSet() ? version.major() : 0;
        m_store->beginGroup(QString::number(major) + QStringLiteral("_x"));
        m_groupOpened = true;
    }
}

ApplicationSettingsDefaultDelegate::~ApplicationSettingsDefaultDelegate()
{
    if (m_groupOpened)
        m_store->endGroup();
}

ISettingsSPtr ApplicationSettingsDefaultDelegate::settings(const QString&) { return m_store; }
ISettingsSPtr ApplicationSettingsDefaultDelegate::defaultSettings() { return m_store; }
ISettingsSPtr ApplicationSettingsDefaultDelegate::globalSettings() { return m_store; }
QList<ISettingsSPtr> ApplicationSettingsDefaultDelegate::allSettings() { return {m_store}; }
QDir ApplicationSettingsDefaultDelegate::applicationDir() { return QDir(QCoreApplication::applicationDirPath()); }
QDir ApplicationSettingsDefaultDelegate::applicationInstallDir()
{
    return QDir(QCoreApplication::applicationDirPath());
}

QDir ApplicationSettingsDefaultDelegate::applicationDataDir()
{
    return createdOnce(standardDirectory(QStandardPaths::AppLocalDataLocation), dataDirCreationAttempted);
}

QDir ApplicationSettingsDefaultDelegate::applicationDocumentsDir()
{
    return createdOnce(standardDirectory(QStandardPaths::DocumentsLocation), documentsDirCreationAttempted);
}

QDir ApplicationSettingsDefaultDelegate::applicationTempDir()
{
    return QDir(TempFiles::instance().temporaryPath(QString()));
}

} // namespace Tev::Core
