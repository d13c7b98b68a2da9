// The session item as the main window drives it from QML, run by Qt Quick
// Test in a window (under xvfb): a real library in a temporary data folder
// with a workflow, a project and a saved stack, handed to QML as context
// properties.
#include "session/registration/SessionQmlRegistration.h"

#include "settings/UserSettingsController.h"

#include "metacompositing/control/TreeControl.h"
#include "metacompositing/registration/MetaCompositingRegistration.h"
#include "metacompositing/tree/Tree.h"

#include "renderablebase/registration/RenderableBaseRegistration.h"
#include "renderablebase/workflows/WorkflowControl.h"
#include "renderablebase/workflows/WorkflowData.h"

#include "simpleassets/SimpleAssetsRegistration.h"

#include "sorbex/assets/SorbexAssetsRegistration.h"

#include "assets/AssetDatabase.h"
#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"
#include "assets/projects/ProjectAsset.h"
#include "assets/projects/ProjectControl.h"

#include "core/async/AsyncEventDispatcher.h"

#include "data/objects/ScopedOptionInhibitor.h"

#include <QDir>
#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest>

#include <memory>

// The two data slots depend on each other: applicationAvailable builds the library and the two
// references, and qmlEngineAvailable merely hands those references over, so it has nothing to give
// before the first has run. cleanupTestCase then takes the services down in a fixed order.
class Setup : public QObject {
    Q_OBJECT
public:
    // Set in the constructor, before applicationAvailable runs, so that code asking for the data
    // folder from then on gets the temporary one. m_dataHome is a member and therefore already
    // exists here.
    Setup() { qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome.path())); }

public slots:
    void applicationAvailable()
    {
        Tev::Data::registerDataMetaTypes();
        Tev::Assets::registerAssetClasses();
        Tev::RenderableBase::registerTypes();
        Tev::SimpleAssets::registerSimpleAssetsTypes();
        Tev::Sorbex::registerSorbexTypes();
        Tev::MetaCompositing::registerTypes();
        Tev::Assets::registerProjectTypes();
        Tev::CrucProject::registerQmlTypes();
        // Installed before load(). setDispatcher receives a raw pointer while ownership stays with
        // m_dispatcher, which is why cleanup clears it again before the object dies.
        m_dispatcher = std::make_unique<Tev::CrucBase::AsyncEventDispatcher_>();
        Tev::Async::setDispatcher(m_dispatcher.get());
        // Backups go inside the temporary folder too, and the path is set before load() runs.
        Tev::Assets::AssetDatabaseService::setAssetsBackupPath(
            QDir(m_dataHome.path()).filePath(QStringLiteral("assetsBackup")));
        service()->load();
        m_settings = std::make_unique<Tev::Settings::UserSettingsSingleton>();

        using namespace Tev::RenderableBase;
        WorkflowData channels;
        {
            // The inhibitor lives for this block alone, so the rows have to be appended before the
            // closing brace.
            Tev::Data::ScopedOptionInhibitor writable(&channels, Tev::Data::ScopedOptionInhibitor::ReadOnly);
            // The channels land in the order of builtInUsages(), not in the order of the three
            // comparisons; other usages are left out.
            for (const WorkflowChannel& row : builtInUsages())
                if (row.usage().resolvedName() == QLatin1String("baseColor")
                    || row.usage().resolvedName() == QLatin1String("normal")
                    || row.usage().resolvedName() == QLatin1String("height"))
                    channels.workflowChannels.append(row);
        }
        Tev::Assets::AssetReference* workflow =
            WorkflowControl::createWorkflowReference(channels, QStringLiteral("Three channels"),
                                                     QStringLiteral("three"), true);
        // Kept is the project's own reference rather than the asset, the same kind of object as
        // m_stack.
        m_project = Tev::Assets::ProjectControl::create(QStringLiteral("Project"), workflow)->ownReference();
        const Tev::MetaCompositing::Tree empty;
        m_stack = Tev::MetaCompositing::TreeControl::createTreeReference(empty, QStringLiteral("Stack"), false);
    }
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("testProject"), m_project);
        engine->rootContext()->setContextProperty(QStringLiteral("testStack"), m_stack);
    }
    void cleanupTestCase()
    {
        // The settings were made last and go first. Objects waiting for deleteLater are then
        // destroyed explicitly, while the dispatcher is still installed, and the global pointer is
        // cleared before the dispatcher itself is freed.
        m_settings.reset();
        service()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Tev::Async::setDispatcher(nullptr);
        m_dispatcher.reset();
    }

private:
    static Tev::Assets::AssetDatabaseService* service() { return Tev::Assets::AssetDatabaseService::instance(); }

    // Declared first and so destroyed last: the folder outlives the members that may still use
    // files in it.
    QTemporaryDir m_dataHome;
    std::unique_ptr<Tev::CrucBase::AsyncEventDispatcher_> m_dispatcher;
    std::unique_ptr<Tev::Settings::UserSettingsSingleton> m_settings;
    Tev::Assets::AssetReference* m_project = nullptr;
    Tev::Assets::AssetReference* m_stack = nullptr;
};

QUICK_TEST_MAIN_WITH_SETUP(app_session_qml, Setup)

#include "session_qmltest.moc"
