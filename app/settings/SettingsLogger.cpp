/*
 * Creates the module's one logger on first use and shares it.
 */
#include "settings/SettingsLogger.h"

namespace Tev::Settings {

Tev::Logger& settingsLogger()
{
    static Tev::Logger logger;
    return logger;
}

} // namespace Tev::Settings
