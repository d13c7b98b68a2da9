/*
 * Hands each QML call to the settings controller that exists at that moment, looked up anew by one
 * helper and not stored. Without a controller the helper logs an error with the method's name, and
 * the call ends in an empty path, a null view, false or no action. Signals travel the other way,
 * over connections the constructor makes from the controller to the item.
 */
#include "settings/qml/QQUserSettings.h"

#include "settings/SettingsLogger.h"
#include "settings/UserSettingsController.h"

#include <QtQml>

namespace Tev::CrucGUI {

namespace {

// The controller at the moment of the call; its absence is a start-up error.
Tev::Settings::UserSettingsController* controller(const char* method)
{
    Tev::Settings::UserSettingsController* current = Tev::Settings::UserSettingsSingleton::controller();
    if (!current) {
        Tev::Settings::settingsLogger().error("QQUserSettings")
            << "Tev::CrucGUI::QQUserSettings::" << method << "(): no user settings controller";
    }
    return current;
}

} // namespace

QQUserSettings::QQUserSettings(QQuickItem* parent)
    : QQTevQuickItem(parent)
{
    // Connected only once, here: an item created before the controller can forward calls later but
    // will not relay its signals.
    if (Tev::Settings::UserSettingsController* current = controller("QQUserSettings")) {
        using Controller = Tev::Settings::UserSettingsController;
        connect(current, &Controller::settingsFilePathChanged, this, &QQUserSettings::settingsFilePathChanged);
        connect(current, &Controller::userSettingsChanged, this, &QQUserSettings::userSettingsChanged);
        connect(current, &Controller::loadingFinished, this, &QQUserSettings::loadingFinished);
    }
}

QQUserSettings::~QQUserSettings() = default;

QString QQUserSettings::settingsFilePath() const
{
    Tev::Settings::UserSettingsController* current = controller("settingsFilePath");
    return current ? current->settingsFilePath() : QString();
}

void QQUserSettings::setSettingsFilePath(const QString& path)
{
    if (Tev::Settings::UserSettingsController* current = controller("setSettingsFilePath"))
        current->setSettingsFilePath(path);
}

Tev::Settings::UserSettingsView* QQUserSettings::settings() const
{
    Tev::Settings::UserSettingsController* current = controller("settings");
    if (!current)
        return nullptr;
    // The controller owns its view; the QML engine must never collect it.
    QQmlEngine::setObjectOwnership(current->settings(), QQmlEngine::CppOwnership);
    return current->settings();
}

bool QQUserSettings::loadFromDisk()
{
    // False means either no controller or a failed load; this class logs only the first.
    Tev::Settings::UserSettingsController* current = controller("loadFromDisk");
    return current && current->loadFromDisk();
}

bool QQUserSettings::saveToDisk()
{
    Tev::Settings::UserSettingsController* current = controller("saveToDisk");
    return current && current->saveToDisk();
}

void QQUserSettings::loadFromDiskAsync()
{
    // The handle is dropped at once; it does not wait.
    if (Tev::Settings::UserSettingsController* current = controller("loadFromDiskAsync"))
        current->loadFromDiskAsync();
}

void QQUserSettings::saveToDiskAsync()
{
    // This item has no signal for the end of a save; a caller that needs the outcome uses
    // saveToDisk().
    if (Tev::Settings::UserSettingsController* current = controller("saveToDiskAsync"))
        current->saveToDiskAsync();
}

void QQUserSettings::resetSettings()
{
    if (Tev::Settings::UserSettingsController* current = controller("resetSettings"))
        current->resetSettings();
}

// Call before loading QML that imports the module, or the type name will not resolve there.
void QQUserSettings::registerType()
{
    qRegisterMetaType<Tev::Settings::UserSettingsView*>("Tev::Settings::UserSettingsView*");
    qmlRegisterType<QQUserSettings>("QQCrucivel", 1, 0, "QQUserSettings");
}

} // namespace Tev::CrucGUI
