// The process-wide front through which modules reach the application's
// settings stores and folders; what it answers comes from a replaceable
// delegate. Not synchronised: used from one thread at a time.
#pragma once

#include "core/settings/ISettings.h"

#include <QDir>
#include <QList>
#include <QObject>
#include <QSharedPointer>

#include <memory>

namespace Tev::Core {

class ApplicationSettings {
public:
    class IDelegate {
    public:
        virtual ~IDelegate();
        virtual ISettingsSPtr settings(const QString& name) = 0;
        virtual ISettingsSPtr defaultSettings() = 0;
        virtual ISettingsSPtr globalSettings() = 0;
        virtual QList<ISettingsSPtr> allSettings() = 0;
        virtual QDir applicationDir() = 0;
        virtual QDir applicationInstallDir() = 0;
        virtual QDir applicationDataDir() = 0;
        virtual QDir applicationDocumentsDir() = 0;
        virtual QDir applicationTempDir() = 0;
    };
    using IDelegateSPtr = QSharedPointer<IDelegate>;

    static ApplicationSettings& instance();
    // Drops the delegate and its store; nothing may use the front afterwards.
    static void destroyInstance();

    void setDelegate(const IDelegateSPtr& delegate);

    ISettingsSPtr settings(const QString& name);
    ISettingsSPtr settings();
    ISettingsSPtr userPreferences();
    ISettingsSPtr defaultSettings();
    ISettingsSPtr globalSettings();
    QList<ISettingsSPtr> allSettings();
    QList<ISettingsSPtr> allSettingsReversed();
    QDir applicationDir();
    QDir applicationInstallDir();
    QDir applicationDataDir();
    QDir applicationDocumentsDir();
    QDir applicationTempDir();
    QDir applicationResourceDir();

    // Throws IOException when there is no temporary folder or the new one
    // cannot be made.
    QDir newTempDir(const QString& name);
    QList<QDir> searchDirs();
    QString locateFile(const QString& name);
    QString findFile(const QString& name);
    QString findExecutable(const QString& name);

    void logEnvironment();
    static void logSettings(const ISettingsSPtr& settings);

    ApplicationSettings(const ApplicationSettings&) = delete;
    ApplicationSettings& operator=(const ApplicationSettings&) = delete;

private:
    ApplicationSettings();
    ~ApplicationSettings();
    IDelegate& delegate();

    struct Private;
    std::unique_ptr<Private> d;
};

// Keeps every setting of the program in the native store of the organization
// and application, inside the group of the major version up to version 6.
class ApplicationSettingsDefaultDelegate : public QObject, public ApplicationSettings::IDelegate {
public:
    ApplicationSettingsDefaultDelegate();
    ~ApplicationSettingsDefaultDelegate() override;

    ISettingsSPtr settings(const QString& name) override;
    ISettingsSPtr defaultSettings() override;
    ISettingsSPtr globalSettings() override;
    QList<ISettingsSPtr> allSettings() override;
    QDir applicationDir() override;
    QDir applicationInstallDir() override;
    QDir applicationDataDir() override;
    QDir applicationDocumentsDir() override;
    QDir applicationTempDir() override;

private:
    ISettingsSPtr m_store;
    bool m_groupOpened = false;
};

} // namespace Tev::Core
