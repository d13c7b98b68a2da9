// Runs the QML tests of the program's registrations: the types QML reaches
// by name after the start-up registration, the record classes the module
// stage declares before it, and the resource pack list.
#include "main/Registration.h"

#include "data/serialization/ClassRegistry.h"

#include <QApplication>
#include <QMetaType>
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
        // What the module stage alone declares, before any QML registration.
        for (const char* name : {"Tev::MaterialUtils::ExportTaskData", "Tev::MaterialUtils::ExportTaskListData",
                                 "Tev::Assets::AssetDatabase", "Tev::MetaCompositing::Tree"}) {
            if (Tev::Data::isClassDeclared(QString::fromLatin1(name)))
                m_declared << QString::fromLatin1(name);
        }
        if (QMetaType::type("Tev::MaterialUtils::ExportController::TaskEventType") != QMetaType::UnknownType)
            m_declared << QStringLiteral("Tev::MaterialUtils::ExportController::TaskEventType");
        std::vector<QString> packs;
        Tev::AppUtils::registerQmlTypes(packs);
        for (const QString& pack : packs)
            m_packs << pack;
    }
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("registeredPacks"), m_packs);
        engine->rootContext()->setContextProperty(QStringLiteral("declaredByModules"), m_declared);
    }

private:
    QStringList m_packs;
    QStringList m_declared;
};

int main(int argc, char** argv)
{
    // Some items need the widgets application, as in the program.
    QApplication application(argc, argv);
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "app_main_qml", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "registration_qmltest.moc"
