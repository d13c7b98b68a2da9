// The user settings document (JSON) loaded by the settings controller, with
// its format updates and range checks.
#include "FuzzSupport.h"

#include "settings/UserSettingsController.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Tev::Fuzz::ensureApplication();
    static Tev::Settings::UserSettingsController* controller = [] {
        auto* made = new Tev::Settings::UserSettingsController;
        made->setSettingsFilePath(Tev::Fuzz::scratchFolder() + QStringLiteral("/userSettings.json"));
        return made;
    }();
    Tev::Fuzz::writeScratchFile(QStringLiteral("userSettings.json"), data, size);
    controller->loadFromDisk();
    return 0;
}
