// The load-locker cache of the asset database bounded by the user setting
// "assetLoadLockerCacheSize" read from a real settings file: the loaded value,
// every later change, and a value that is no size.
#include "SettingsTestSupport.h"

#include "settings/LoadLockerCacheSetting.h"
#include "settings/UserSettingsController.h"
#include "settings/UserSettingsView.h"

#include "assets/LoadLockerCache.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Tev::SettingsTest;

namespace {

class LoadLockerCacheSetting : public ::testing::Test {
protected:
    // `home` is a member, so the private folders already exist when this runs, and each test gets
    // new ones.
    void SetUp() override { declareSettingsOnce(); }
    ScopedSettingsHome home;
};

} // namespace

TEST_F(LoadLockerCacheSetting, TheCacheTakesTheSavedSizeAndFollowsItsChanges)
{
    {
        // The user's choice, saved by an earlier run.
        Tev::Settings::UserSettingsSingleton earlier;
        Tev::Settings::UserSettingsController* controller = Tev::Settings::UserSettingsSingleton::controller();
        ASSERT_NE(controller, nullptr);
        // With no file yet, the setting has its default of 5. The value saved next differs from
        // it, so reading 2 later proves that the file was used.
        EXPECT_EQ(controller->settings()->assetLoadLockerCacheSize(), 5);
        controller->settings()->setAssetLoadLockerCacheSize(2);
        ASSERT_TRUE(controller->saveToDisk());
    }
    ASSERT_TRUE(readBytes(home.settingsFile()).contains("assetLoadLockerCacheSize"));

    // The first holder ended with its block, so this one starts afresh and has to load the saved
    // file.
    Tev::Settings::UserSettingsSingleton holder;
    Tev::Settings::UserSettingsController* controller = Tev::Settings::UserSettingsSingleton::controller();
    ASSERT_NE(controller, nullptr);
    Tev::Settings::UserSettingsView* settings = controller->settings();
    ASSERT_NE(settings, nullptr);
    ASSERT_EQ(settings->assetLoadLockerCacheSize(), 2);

    Tev::Assets::LoadLockerCache cache;
    // A new cache starts at -1, so the 2 below can come only from the call in between, which
    // applies the current value at once.
    EXPECT_EQ(cache.maxSize(), -1);
    Tev::Settings::followLoadLockerCacheSize(settings, &cache);
    EXPECT_EQ(cache.maxSize(), 2);

    // Attached after the first size was applied, so it counts just the changes to 9 and 0. Zero is
    // an accepted size.
    QSignalSpy bound(&cache, &Tev::Assets::LoadLockerCache::maxSizeChanged);
    settings->setAssetLoadLockerCacheSize(9);
    EXPECT_EQ(cache.maxSize(), 9);
    settings->setAssetLoadLockerCacheSize(0);
    EXPECT_EQ(cache.maxSize(), 0);
    EXPECT_EQ(bound.count(), 2);

    LogCapture log;
    settings->setAssetLoadLockerCacheSize(-3);
    // The refused value leaves the previous bound in place and costs exactly one log line.
    EXPECT_EQ(cache.maxSize(), 0);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].message.find("assetLoadLockerCacheSize -3 is not a size"), std::string::npos);
}
