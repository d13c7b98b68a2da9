/*
 * Applies the size setting through one helper, first at the call and then on each change signal.
 */
#include "settings/LoadLockerCacheSetting.h"

#include "settings/SettingsLogger.h"
#include "settings/UserSettingsView.h"

#include "assets/LoadLockerCache.h"

#include <QPointer>

namespace Tev::Settings {

namespace {

void apply(const UserSettingsView& settings, Tev::Assets::LoadLockerCache& cache)
{
    const int size = settings.assetLoadLockerCacheSize();
    // Zero is passed on as a size; only values below it leave the bound alone.
    if (size < 0) {
        settingsLogger().warning("LoadLockerCacheSetting")
            << "followLoadLockerCacheSize(): assetLoadLockerCacheSize " << size
            << " is not a size, the cache keeps " << cache.maxSize();
        return;
    }
    cache.setMaxSize(size);
}

} // namespace

void followLoadLockerCacheSize(UserSettingsView* settings, Tev::Assets::LoadLockerCache* cache)
{
    if (!settings || !cache)
        return;
    apply(*settings, *cache);
    // The cache is the connection's context object, so Qt drops the connection when the cache dies
    // and the lambda can hold it as a plain pointer. The view is guarded by the QPointer instead.
    const QPointer<UserSettingsView> view(settings);
    QObject::connect(settings, &UserSettingsView::assetLoadLockerCacheSizeChanged, cache, [view, cache] {
        if (view)
            apply(*view, *cache);
    });
}

} // namespace Tev::Settings
