// The QML front of the statistics: events leave only while the user allows
// statistics and the deployment names a statistics host.
#include "statistics/QQAnalytics.h"

#include "StatisticsTestSupport.h"
#include "network/NetworkTestSupport.h"
#include "settings/SettingsTestSupport.h"

#include "settings/UserSettingsController.h"

#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtGlobal>

#include <gtest/gtest.h>

namespace {

using Tev::CrucGUI::QQAnalytics;
using Tev::NetTest::TestHttpServer;
using Tev::StatisticsTest::hitItem;

// Checks that tracked events reach a local HTTP server as hits only when both the user's setting
// and the host setting permit it. The fixture gives the collector key the server's own origin, so
// a hit shows up as a request whose items hitItem picks out. The tests change these shared
// settings, call trackEvent from C++ or through QML, and then wait for a request count or let the
// event loop spin to show that the count stays put. The last test also captures Qt's messages, to
// tie the logged line to the hit.
class QQAnalyticsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A proxy set in the environment could otherwise divert requests meant for the local
        // server.
        Tev::NetTest::clearProxyEnvironment();
        Tev::SettingsTest::declareSettingsOnce();
        // Made anew for each test: userSettings() dereferences what the static controller() gives,
        // so the singleton has to exist before a test body runs.
        holder = std::make_unique<Tev::Settings::UserSettingsSingleton>();
        ASSERT_TRUE(server.isListening());
        settings.set(Tev::Analytics::statisticsCollectorKey(), server.origin());
        settings.set(Tev::Analytics::statisticsHostKey(), QStringLiteral("site.test"));
        settings.set(Tev::Analytics::statisticsPropertyIdKey(), QStringLiteral("UA-9"));
    }
    // Members are destroyed only after TearDown, so the singleton goes while the home, the server
    // and the settings are still there.
    void TearDown() override { holder.reset(); }

    Tev::Settings::UserSettingsView& userSettings()
    {
        return *Tev::Settings::UserSettingsSingleton::controller()->settings();
    }

    // Members are built in this order and destroyed in reverse, so the home is in place before the
    // other three and outlasts them.
    Tev::SettingsTest::ScopedSettingsHome home;
    std::unique_ptr<Tev::Settings::UserSettingsSingleton> holder;
    TestHttpServer server;
    Tev::StatisticsTest::ScopedStatisticsSettings settings;
};

TEST_F(QQAnalyticsTest, OneHitPerEventWhileAllowedAndNoneOnceSwitchedOff)
{
    // The fixture never sets this value, so the first half of the test rests on statistics being
    // allowed by default.
    ASSERT_TRUE(userSettings().privacySendStatistics());
    QQAnalytics analytics;
    analytics.trackEvent(QStringLiteral("panels"), QStringLiteral("open"), QStringLiteral("filters"), 2);
    // Waiting for each hit before the next event fixes the order of requests(), which the indexes
    // below rely on.
    ASSERT_TRUE(Tev::NetTest::waitFor([&] { return server.requestCount() == 1; }));
    analytics.trackEvent(QStringLiteral("Global"), QStringLiteral("Launch"));
    ASSERT_TRUE(Tev::NetTest::waitFor([&] { return server.requestCount() == 2; }));
    // The texts are joined by stars and the number follows in its own brackets. An empty label
    // drops its star too, so the second hit reads Global*Launch and not Global*Launch*.
    EXPECT_EQ(hitItem(server.requests()[0], "utme"), "5(panels*open*filters)(2)");
    // The two-argument form sends an empty label and the value 0.
    EXPECT_EQ(hitItem(server.requests()[1], "utme"), "5(Global*Launch)(0)");
    EXPECT_EQ(hitItem(server.requests()[1], "utmac"), "UA-9");
    EXPECT_EQ(hitItem(server.requests()[1], "utmhn"), "site.test");

    // The same object is used across both switches, so the setting has to count at each event and
    // not just when the object is made.
    userSettings().setPrivacySendStatistics(false);
    analytics.trackEvent(QStringLiteral("Global"), QStringLiteral("Close"), QStringLiteral("x"), 1);
    analytics.trackEvent(QStringLiteral("Global"), QStringLiteral("Close"));
    // A hit that must not come can't be waited for, so the loop runs for a fixed time in which a
    // wrong one could arrive.
    Tev::NetTest::spin(300);
    EXPECT_EQ(server.requestCount(), 2);

    userSettings().setPrivacySendStatistics(true);
    analytics.trackEvent(QStringLiteral("Global"), QStringLiteral("Close"), QStringLiteral("x"));
    ASSERT_TRUE(Tev::NetTest::waitFor([&] { return server.requestCount() == 3; }));
    // The refused event had the same three texts but the value 1, so the 0 here shows that this is
    // the new event and not the old one sent late.
    EXPECT_EQ(hitItem(server.requests()[2], "utme"), "5(Global*Close*x)(0)");
}

TEST_F(QQAnalyticsTest, NoStatisticsHostSendsNothing)
{
    // Only the host is taken away; the collector still points at the server, so nothing but the
    // host rule keeps the event back.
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
    // The type has to be registered before the component is compiled, or the import of QQCrucivel
    // would not resolve.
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
    // create() runs Component.onCompleted before it returns, so all three calls are made before
    // the wait begins.
    std::unique_ptr<QObject> item(component.create());
    ASSERT_NE(item, nullptr) << component.errorString().toStdString();
    ASSERT_TRUE(Tev::NetTest::waitFor([&] { return server.requestCount() == 3; }));
    QStringList events;
    for (const auto& hit : server.requests())
        events << hitItem(hit, "utme");
    // The hits travel on parallel connections, so they may arrive in any order.
    events.sort();
    // The sort goes by character code: capital G comes before small i, and Memory before Vendor.
    EXPECT_EQ(events, (QStringList{"5(GPU*Memory*vram)(512)", "5(GPU*Vendor*Mesa)(0)", "5(import*ViewportDragAndDrop)(0)"}));
}

// Keeps the "Sending event" lines Qt's message channel gets while it lives.
class SentEventLines {
public:
    // Qt has one message handler per process, so the earlier one is kept for the destructor to put
    // back. Nested objects must end in reverse order.
    SentEventLines() { m_previous = qInstallMessageHandler(&SentEventLines::handle); }
    ~SentEventLines() { qInstallMessageHandler(m_previous); }
    // A copy's destructor would put the earlier handler back while the first object is still
    // listening.
    SentEventLines(const SentEventLines&) = delete;
    SentEventLines& operator=(const SentEventLines&) = delete;
    // A Qt message handler is a plain function with no object, so the lines are kept in a static
    // list. They outlive the capture and have to be cleared between cases.
    static QStringList& lines()
    {
        static QStringList list;
        return list;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        if (message.contains(QLatin1String("Sending event")))
            lines() << message;
    }
    QtMessageHandler m_previous = nullptr;
};

// The interface's own wrapper, as each panel calls it, alone in a module of
// its name (the interface's module holds singletons of other libraries).
TEST_F(QQAnalyticsTest, TheLogSaysAnEventOnlyWhenItLeaves)
{
    QQAnalytics::registerQmlType();
    QTemporaryDir module;
    ASSERT_TRUE(module.isValid());
    ASSERT_TRUE(QDir().mkpath(module.filePath(QStringLiteral("Utils"))));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TEV_TEST_DATA_DIR "/../../crucgui/Common/Utils/Analytics.qml"),
                            module.filePath(QStringLiteral("Utils/Analytics.qml"))));
    {
        // The scope closes the file, so its text is on disk before an engine reads it.
        QFile qmldir(module.filePath(QStringLiteral("Utils/qmldir")));
        ASSERT_TRUE(qmldir.open(QIODevice::WriteOnly));
        qmldir.write("module Utils\nsingleton Analytics 1.0 Analytics.qml\n");
    }
    struct Case {
        const char* name;
        bool allowed;
        QString host;
        QStringList said;
        int hits;
    };
    const std::vector<Case> cases{
        {"allowed, with a host", true, QStringLiteral("site.test"), {QStringLiteral("Sending event (panels, open, filters)")}, 1},
        {"no statistics host", true, QString(), {}, 0},
        {"statistics switched off", false, QStringLiteral("site.test"), {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.set(Tev::Analytics::statisticsHostKey(), c.host);
        userSettings().setPrivacySendStatistics(c.allowed);
        // The server's count runs on through the loop, so each case measures from its own start.
        const int before = server.requestCount();
        SentEventLines::lines().clear();
        {
            // Made before the engine and so destroyed after it, which means messages from the
            // engine's end are captured too.
            const SentEventLines capture;
            // A QML singleton belongs to its engine, so a new engine gives each case a fresh
            // Analytics object.
            QQmlEngine engine;
            engine.addImportPath(module.path());
            QQmlComponent component(&engine);
            component.setData("import QtQuick 2.0\nimport Utils 1.0\n"
                              "QtObject { Component.onCompleted: Analytics.eventPush(\"panels\", \"open\", \"filters\") }\n",
                              QUrl());
            std::unique_ptr<QObject> item(component.create());
            ASSERT_NE(item, nullptr) << component.errorString().toStdString();
            if (c.hits > 0) {
                ASSERT_TRUE(Tev::NetTest::waitFor([&] { return server.requestCount() == before + c.hits; }));
            }
        }
        EXPECT_EQ(SentEventLines::lines().join(QLatin1Char('\n')).toStdString(), c.said.join(QLatin1Char('\n')).toStdString());
        EXPECT_EQ(server.requestCount(), before + c.hits);
    }
}

} // namespace
