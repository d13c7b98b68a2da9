// Application settings whose user preferences live in memory, so that no test
// writes the user's own; every other settings file is the default one.
#pragma once

#include "core/settings/ApplicationSettings.h"
#include "core/settings/VariantSettings.h"

namespace Tev::Test {

class MemoryPreferences : public Tev::Core::ApplicationSettingsDefaultDelegate {
public:
    Tev::Core::ISettingsSPtr settings(const QString& name) override
    {
        if (name == QLatin1String("user_preferences"))
            return m_preferences;
        return ApplicationSettingsDefaultDelegate::settings(name);
    }

private:
    Tev::Core::ISettingsSPtr m_preferences{new Tev::Core::VariantSettings()};
};

} // namespace Tev::Test
