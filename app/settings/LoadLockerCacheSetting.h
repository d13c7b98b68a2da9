// The user setting "assetLoadLockerCacheSize" applied to a load-locker cache:
// the cache takes the setting's value now and every value it changes to.
// Main thread.
#pragma once

namespace Tev::Assets {
class LoadLockerCache;
}

namespace Tev::Settings {

class UserSettingsView;

// The cache follows the settings view for as long as both live. A negative
// value (a hand-edited file) leaves the bound as it is.
void followLoadLockerCacheSize(UserSettingsView* settings, Tev::Assets::LoadLockerCache* cache);

} // namespace Tev::Settings
