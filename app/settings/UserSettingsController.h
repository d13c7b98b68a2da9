// Keeps the user settings alive and on disk: owns the settings data object and
// the one view over it, reads "userSettings.json" from the application data
// folder when it is made (and on request), rewrites the whole file after every
// change, resets to the defaults, and takes the default materials path of a
// resources pre-configuration. A main-thread object: its asynchronous load
// reads and parses the file on the pool and swaps the new object in on the
// main thread; its asynchronous save writes on the pool a document taken on
// the calling thread.
#pragma once

#include "settings/ResourcesPreConfigurationRequest.h"
#include "settings/UserSettingsView.h"

#include "core/async/AsyncOperation.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

namespace Tev::Settings {

struct UserSettingsControllerPrivate;

class UserSettingsController : public QObject, public ResourcesPreConfigurationConsumer {
    Q_OBJECT
    Q_INTERFACES(Tev::Settings::ResourcesPreConfigurationConsumer)
    Q_PROPERTY(QString settingsFilePath READ settingsFilePath WRITE setSettingsFilePath NOTIFY settingsFilePathChanged)
    Q_PROPERTY(Tev::Settings::UserSettingsView* settings READ settings NOTIFY userSettingsChanged)
public:
    // Starts from the defaults and loads "userSettings.json".
    UserSettingsController();
    // Starts from a private part made by the caller (its data object, view and
    // file name), then loads.
    explicit UserSettingsController(std::unique_ptr<UserSettingsControllerPrivate> privatePart);
    ~UserSettingsController() override;

    // Reads the file and swaps the result in; false (settings unchanged) after
    // logging why not. Dispatches the pre-configuration request and emits
    // loadingFinished in both cases.
    bool loadFromDisk();
    Tev::Async::AsyncOperation<bool> loadFromDiskAsync();
    // Rewrites the whole file; false (old file intact) after logging why not.
    bool saveToDisk();
    Tev::Async::AsyncOperation<bool> saveToDiskAsync();
    // Every setting but the export channel states back to its default, then
    // every setting announced.
    void resetSettings();

    // The file name as set; a relative name lives in the application data folder.
    QString settingsFilePath() const;
    void setSettingsFilePath(const QString& path);
    // The file that the next load or save uses.
    QUrl settingsFileUrl() const;

    UserSettingsView* settings() const;

    void applyPreConfiguration(const ResourcesPreConfiguration& configuration) override;
    void exportPreConfiguration(ResourcesPreConfiguration& configuration) override;

signals:
    void settingsFilePathChanged();
    void userSettingsChanged();
    void loadingFinished();

private slots:
    void onDataChanged();

private:
    void connectData();
    bool completeLoad(const std::function<Tev::Data::Serialization::Node()>& readDocument);
    // The load of a start before any save: the settings file does not exist yet.
    bool completeFirstStart(const QUrl& url);

    std::unique_ptr<UserSettingsControllerPrivate> d;
};

// Settings files larger than this are refused before they are read.
constexpr qint64 maximumSettingsFileSize = 16 * 1024 * 1024;

// The process-wide holder of the controller, made by start-up on the main
// thread before the QML engine exists.
class UserSettingsSingleton {
public:
    UserSettingsSingleton();
    ~UserSettingsSingleton();
    UserSettingsSingleton(const UserSettingsSingleton&) = delete;
    UserSettingsSingleton& operator=(const UserSettingsSingleton&) = delete;

    // The controller of the process-wide holder; null while there is none.
    static UserSettingsController* controller();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace Tev::Settings
