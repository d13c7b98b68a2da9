/*
 * Opens a group or write array in the constructor and closes it in the destructor, which keeps
 * begin and end paired on early returns and exceptions. An object holds either a raw QSettings
 * pointer, which must outlive it, or a shared store, which it keeps alive.
 */
#include "core/settings/ScopedSettings.h"

#include <QSettings>

namespace Tev::Core {

ScopedSettingsGroup::ScopedSettingsGroup(QSettings* settings, const QString& name) : m_settings(settings)
{
    m_settings->beginGroup(name);
}

ScopedSettingsGroup::ScopedSettingsGroup(const ISettingsSPtr& settings, const QString& name) : m_store(settings)
{
    m_store->beginGroup(name);
}

ScopedSettingsGroup::~ScopedSettingsGroup()
{
    if (m_settings)
        m_settings->endGroup();
    if (m_store)
        m_store->endGroup();
}

ScopedSettingsArray::ScopedSettingsArray(QSettings* settings, const QString& name) : m_settings(settings)
{
    // With -1 no size is given up front; it follows from the indices set before endArray().
    m_settings->beginWriteArray(name, -1);
}

ScopedSettingsArray::ScopedSettingsArray(const ISettingsSPtr& settings, const QString& name) : m_store(settings)
{
    m_store->beginWriteArray(name, -1);
}

ScopedSettingsArray::~ScopedSettingsArray()
{
    if (m_settings)
        m_settings->endArray();
    if (m_store)
        m_store->endArray();
}

} // namespace Tev::Core
