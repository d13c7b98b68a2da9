// Scope objects that begin a settings group or a write array and end it when
// they go out of scope, on a QSettings or on a store.
#pragma once

#include "core/settings/ISettings.h"

class QSettings;

namespace Tev::Core {

class ScopedSettingsGroup {
public:
    ScopedSettingsGroup(QSettings* settings, const QString& name);
    ScopedSettingsGroup(const ISettingsSPtr& settings, const QString& name);
    ~ScopedSettingsGroup();
    ScopedSettingsGroup(const ScopedSettingsGroup&) = delete;
    ScopedSettingsGroup& operator=(const ScopedSettingsGroup&) = delete;

private:
    ISettingsSPtr m_store;
    QSettings* m_settings = nullptr;
};

class ScopedSettingsArray {
public:
    ScopedSettingsArray(QSettings* settings, const QString& name);
    ScopedSettingsArray(const ISettingsSPtr& settings, const QString& name);
    ~ScopedSettingsArray();
    ScopedSettingsArray(const ScopedSettingsArray&) = delete;
    ScopedSettingsArray& operator=(const ScopedSettingsArray&) = delete;

private:
    ISettingsSPtr m_store;
    QSettings* m_settings = nullptr;
};

} // namespace Tev::Core
