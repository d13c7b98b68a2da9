// The layer panel's QML types as the panel meets them, run by Qt Quick Test
// in a window (under xvfb) after the registration start-up calls, over a real
// asset database with the shipped filters and starter materials.
#include "StackQmlFixture.h"

#include "stack/registration/StackQmlRegistration.h"

#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <memory>

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        Tev::MetaCompositing::registerQmlTypes();
        m_fixture = std::make_unique<StackQmlTest::StackQmlFixture>();
        if (!m_fixture->ready())
            qFatal("the layer panel tests have no asset database");
    }
    // Every test file has an engine of its own; all share the fixture.
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("stackFixture"), m_fixture.get());
    }
    void cleanupTestCase() { m_fixture.reset(); }

private:
    std::unique_ptr<StackQmlTest::StackQmlFixture> m_fixture;
};

QUICK_TEST_MAIN_WITH_SETUP(app_stack_qml, Setup)

#include "stack_qmltest.moc"
