// Runs the QML tests of the user settings item: the settings class and the QML
// types are registered, the process-wide controller is made over a private
// application data folder, and a small helper lets the tests prepare files.
#include "settings/SettingsPaths.h"
#include "settings/UserSettingsController.h"
#include "settings/UserSettingsDataObject.h"
#include "settings/qml/QQUserSettings.h"

#include "data/serialization/ObjectSerialization.h"

#include <QCoreApplication>
#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QtQuickTest>

#include <memory>

// Lets the QML tests write settings files and reach settings that QML cannot
// set itself.
class SettingsTestFiles : public QObject {
    Q_OBJECT
public:
    // Writes the current settings file with `cameraFov` and `environmentVisible` set.
    Q_INVOKABLE void writeSettings(int cameraFov, bool environmentVisible) const
    {
        Tev::Settings::UserSettingsDataObject object;
        object.cameraFov = cameraFov;
        object.environmentVisible = environmentVisible;
        Tev::Data::saveObjectToFile(object, controller()->settingsFileUrl());
    }
    Q_INVOKABLE void setChannelStates() const
    {
        controller()->settings()->setExportChannelEnablementStates({{QStringLiteral("basecolor"), true},
                                                                    {QStringLiteral("height"), false}});
    }
    Q_INVOKABLE int channelStateCount() const
    {
        return controller()->settings()->exportChannelEnablementStates().size();
    }
    Q_INVOKABLE QString missingFolderFile() const
    {
        return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
            .filePath(QStringLiteral("missing/userSettings.json"));
    }

private:
    static Tev::Settings::UserSettingsController* controller()
    {
        return Tev::Settings::UserSettingsSingleton::controller();
    }
};

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toUtf8());
        QCoreApplication::setOrganizationName(QStringLiteral("SorbexTests"));
        QCoreApplication::setApplicationName(QStringLiteral("SorbexCrucivelQmlTests"));
        QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
        const QString assets = m_home.filePath(QStringLiteral("assets"));
        Tev::Settings::setApplicationAssetsPathFunction([assets] { return assets; });
        Tev::Settings::declareType();
        Tev::CrucGUI::QQUserSettings::registerType();
        m_settings = std::make_unique<Tev::Settings::UserSettingsSingleton>();
    }
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("testFiles"), &m_files);
    }
    void cleanupTestCase() { m_settings.reset(); }

private:
    QTemporaryDir m_home;
    SettingsTestFiles m_files;
    std::unique_ptr<Tev::Settings::UserSettingsSingleton> m_settings;
};

QUICK_TEST_MAIN_WITH_SETUP(app_settings_qml, Setup)

#include "usersettings_qmltest.moc"
