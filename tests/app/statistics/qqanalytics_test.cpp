// The QML front of the statistics: events leave only while the user allows
// statistics and the deployment names a statistics host.
#include "statistics/QQAnalytics.h"

#include "StatisticsTestSupport.h"
#include "network/NetworkTestSupport.h"
#include "settings/SettingsTestSupport.h"

#include "settings/UserSettingsController.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

namespace {

using Tev::CrucGUI::QQAnalytics;
using Tev::NetTest::TestHttpServer;
using Tev::StatisticsTest::hitItem;

class QQAnalyticsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tev::NetTest::clearProxyEnvironment();
        Tev::SettingsTest::declareSettingsOnce();
        holder = std::make_unique<Tev::Settings::UserSettingsSingleton>();
        ASSERT_TRUE(server.isListening());
        settings.set(Tev::Analytics::statisticsCollectorKey(), server.origin());
        settings.set(Tev::Analytics::statisticsHostKey(), QStringLiteral("site.test"));
        settings.set(Tev::Analytics::statisticsPropertyIdKey(), QStringLiteral("UA-9"));
    }
    void TearDown() override { holder.reset(); }

    Tev::Settings::UserSettingsView& userSettings()
    {
        return *Tev::Settings::UserSettingsSingleton::controller()->settings();
    }

    Tev::SettingsTest::ScopedSettingsHome home;
    std::unique_ptr<Tev::Settings::UserSettingsSingleton> holder;
    TestHttpServer server;
    Tev::StatisticsTest::ScopedStatisticsSettings settings;
};

TEST_F(QQAnalyticsTest, OneHitPerEventWhileAllowedAndNoneOnceSwitchedOff)
{
    ASSERT_TRUE(userSettings().privacySendStatistics());
    QQAnalytics analytics;
    analytics.trackEvent(QStringLiteral("panels"), QStringLiteral("open"), QStringLiteral("filters"), 2);
    ASSERT_TRUE(Tev::NetTest::waitFor([&] { return server.requestCount() == 1; }));
    analytics.trackEvent(QStringLiteral("Global"), QStringLiteral("Launch"));
    ASSERT_TRUE(Tev::NetTest::waitFor([&] { return server.requestCount() == 2; }));
    EXPECT_EQ(hitItem(server.requests()[0], "utme"), "5(panels*open*filters)(2)");
    // The two-argument form sends an empty label and the value 0.
    EXPECT_EQ(hitItem(server.requests()[1], "utme"), "5(Global*Launch)(0)");
    EXPECT_EQ(hitItem(server.requests()[1], "utmac"), "UA-9");
    EXPECT_EQ(hitItem(server.requests()[1], "utmhn"), "site.test");

    userSettings().setPrivacySendStatistics(false);
    analytics.trackEvent(QStringLiteral("Global"), QStringLiteral("Close"), QStringLiteral("x"), 1);
    analytics.trackEvent(QStringLiteral("Global"), QStringLiteral("Close"));
    Tev::NetTest::spin(300);
    EXPECT_EQ(server.requestCount(), 2);

    userSettings().setPrivacySendStatistics(true);
    analytics.trackEvent(QStringLiteral("Global"), QStringLiteral("Close"), QStringLiteral("x"));
    ASSERT_TRUE(Tev::NetTest::waitFor([&] { return server.requestCount() == 3; }));
    EXPECT_EQ(hitItem(server.requests()[2], "utme"), "5(Global*Close*x)(0)");
}

TEST_F(QQAnalyticsTest, NoStatisticsHostSendsNothing)
{
    settings.set(Tev::Analytics::statisticsHostKey(), QString());
    {
        QQAnalytics analytics;
        analytics.trackEvent(QStringLiteral("Global"), QStringLiteral("Launch"));
        Tev::NetTest::spin(300);
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(QQAnalyticsTest, QmlCallsReachTheCollectorThroughEveryForm)
{
    QQAnalytics::registerQmlType();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick 2.0\nimport QQCrucivel 1.0\n"
                      "QQAnalytics {\n"
                      "  Component.onCompleted: {\n"
                      "    trackEvent(\"import\", \"ViewportDragAndDrop\");\n"
                      "    trackEvent(\"GPU\", \"Vendor\", \"Mesa\");\n"
                      "    trackEvent(\"GPU\", \"Memory\", \"vram\", 512);\n"
                      "  }\n"
                      "}\n",
                      QUrl());
    std::unique_ptr<QObject> item(component.create());
    ASSERT_NE(item, nullptr) << component.errorString().toStdString();
    ASSERT_TRUE(Tev::NetTest::waitFor([&] { return server.requestCount() == 3; }));
    QStringList events;
    for (const auto& hit : server.requests())
        events << hitItem(hit, "utme");
    // The hits travel on parallel connections, so they may arrive in any order.
    events.sort();
    EXPECT_EQ(events, (QStringList{"5(GPU*Memory*vram)(512)", "5(GPU*Vendor*Mesa)(0)", "5(import*ViewportDragAndDrop)(0)"}));
}

} // namespace
