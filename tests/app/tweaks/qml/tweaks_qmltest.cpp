// The tweak panel's item as QML meets it, run by Qt Quick Test in a window
// (under xvfb): a temporary preset asset over a stage asset with one float
// parameter, edited by a slider the test drags, and a persistent reference
// written from JavaScript.
#include "MetaCompositingTestSupport.h"

#include "tweaks/items/QQTweakedRenderableAsset.h"
#include "tweaks/model/TweakListModel.h"
#include "tweaks/registration/TweaksQmlRegistration.h"

#include "simpleassets/RenderablePresetAsset.h"

#include "renderablebase/presets/RenderablePreset.h"

#include "assets/AssetDatabaseService.h"
#include "sorbex/Service.h"
#include "assets/AssetReference.h"

#include <QFile>
#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QtQuickTest>

// What the QML test reads: the two references, the document's undo stack and
// the values of the preset asset.
class Fixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* temporaryRef READ temporaryRef CONSTANT)
    Q_PROPERTY(QObject* persistentRef READ persistentRef CONSTANT)
    Q_PROPERTY(QVariant undoStack READ undoStack CONSTANT)
public:
    Fixture()
    {
        MetaCompositingTest::registerAll();
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome.path()));
        Tev::Assets::AssetDatabaseService::setAssetsBackupPath(m_dataHome.filePath(QStringLiteral("assetsBackup")));
        auto* service = Tev::Assets::AssetDatabaseService::instance();
        service->close();
        service->load();
        // One fixture per test file, in one process: the stage of an earlier
        // file may still be indexed, and a new asset never takes its id.
        static int fixtures = 0;
        const QByteArray stageId = QByteArrayLiteral("sliderStage") + QByteArray::number(++fixtures);
        m_stage = qobject_cast<MetaCompositingTest::StageAsset*>(
            service->createAsset(stageId, MetaCompositingTest::StageAsset::typeName()));
        m_stage->addParameter(QStringLiteral("amount"), 1, 0.0, Tev::RenderableBase::ParameterDesc::Float);
        service->insertAsset(m_stage);
        Tev::SimpleAssets::RenderablePresetAsset prototype;
        Tev::SimpleAssets::createRenderablePresetAsset(prototype, *m_stage, {}, QString(),
                                                       Tev::SimpleAssets::RenderablePresetAsset::Crucivel);
        m_presetAsset =
            qobject_cast<Tev::SimpleAssets::RenderablePresetAsset*>(service->createTemporaryCopy(&prototype));
    }

    QObject* temporaryRef() const { return m_presetAsset->ownReference(); }
    QObject* persistentRef() const { return m_stage->ownReference(); }
    QVariant undoStack() const { return QVariant::fromValue(m_undoStack); }

    Q_INVOKABLE int undoCount() const { return m_undoStack->count(); }
    Q_INVOKABLE void undo() { m_undoStack->undo(); }
    // The preset asset's value of "amount"; undefined without one.
    Q_INVOKABLE QVariant presetAmount() const { return m_presetAsset->preset.value()->tweaks.value(1); }
    // Whether the preset asset holds exactly the values the item's model edits.
    Q_INVOKABLE bool presetHoldsTheModelValues(QObject* item) const
    {
        auto* tweaked = qobject_cast<Tev::Sorbex::QQTweakedRenderableAsset*>(item);
        const auto* edited = tweaked ? tweaked->tweakListModel()->renderablePreset() : nullptr;
        return edited && m_presetAsset->preset.value()->tweaks.values() == edited->tweaks.values();
    }

private:
    QTemporaryDir m_dataHome;
    MetaCompositingTest::StageAsset* m_stage = nullptr;
    Tev::SimpleAssets::RenderablePresetAsset* m_presetAsset = nullptr;
    QSharedPointer<QUndoStack> m_undoStack = QSharedPointer<QUndoStack>::create();
};

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() { Tev::Sorbex::registerTweaksQmlTypes(); }
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        m_fixture = std::make_unique<Fixture>();
        engine->rootContext()->setContextProperty(QStringLiteral("fixture"), m_fixture.get());
    }
    // The engine service ends as the program's exit hook ends it: the budget
    // test's choice of budget made the GPU engine's renderer, which only the
    // service's shutdown gives back.
    void cleanupTestCase()
    {
        m_fixture.reset();
        Tev::Sorbex::Service::instance().shutdown();
    }

private:
    std::unique_ptr<Fixture> m_fixture;
};

QUICK_TEST_MAIN_WITH_SETUP(app_tweaks_qml, Setup)

#include "tweaks_qmltest.moc"
