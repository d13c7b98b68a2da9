// Runs the QML tests of the program's registrations: the types QML reaches
// by name after the start-up registration, and the resource pack list.
#include "main/Registration.h"

#include <QApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStringList>
#include <QtQuickTest>

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        Tev::AppUtils::registerModuleTypes();
        std::vector<QString> packs;
        Tev::AppUtils::registerQmlTypes(packs);
        for (const QString& pack : packs)
            m_packs << pack;
    }
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("registeredPacks"), m_packs);
    }

private:
    QStringList m_packs;
};

int main(int argc, char** argv)
{
    // Some items need the widgets application, as in the program.
    QApplication application(argc, argv);
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "app_main_qml", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "registration_qmltest.moc"
