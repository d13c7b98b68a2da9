// The QML face of the process-wide user settings controller: a stateless item
// that forwards every property, signal and call to the controller, so that any
// number of instances show the same settings. Used on the main thread.
#pragma once

#include "settings/UserSettingsView.h"

#include "data/qml/QQTevQuickItem.h"

#include <QString>

namespace Tev::CrucGUI {

class QQUserSettings : public Tev::QtUtils::QQTevQuickItem {
    Q_OBJECT
    Q_PROPERTY(QString settingsFilePath READ settingsFilePath WRITE setSettingsFilePath NOTIFY settingsFilePathChanged)
    Q_PROPERTY(Tev::Settings::UserSettingsView* settings READ settings NOTIFY userSettingsChanged)
public:
    // A resolution exponent that stands for the viewport's own resolution.
    enum SentinelValues { AutoLogResolution = -1 };
    Q_ENUM(SentinelValues)

    explicit QQUserSettings(QQuickItem* parent = nullptr);
    ~QQUserSettings() override;

    QString settingsFilePath() const;
    void setSettingsFilePath(const QString& path);
    Tev::Settings::UserSettingsView* settings() const;

    // Registers "QQUserSettings" in the QML module "QQCrucivel" 1.0, and the
    // view's pointer type.
    static void registerType();

signals:
    void settingsFilePathChanged();
    void userSettingsChanged();
    void loadingFinished();

public:
    Q_INVOKABLE bool loadFromDisk();
    Q_INVOKABLE bool saveToDisk();
    // Start the operation and return at once; the end of a load is signalled
    // by loadingFinished.
    Q_INVOKABLE void loadFromDiskAsync();
    Q_INVOKABLE void saveToDiskAsync();
    Q_INVOKABLE void resetSettings();
};

} // namespace Tev::CrucGUI
