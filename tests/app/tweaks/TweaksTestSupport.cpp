/*
 * Cooks the "tweakable" package with an external process, loads the graph out of it and builds the
 * presets, stages and stacks the tweak panel tests work on. The cooked path is kept for the whole
 * run, while the archive lookup and the load lock on the graph are repeated for each test. SetUp
 * has to succeed before graph or uidOf is used, because both rest on the loaded description. The
 * two free functions at the end read a model through its identifier role, so they fit any item
 * model that answers that role.
 */
#include "TweaksTestSupport.h"

#include "tweaks/model/TweakListModel.h"

#include "renderablebase/descriptions/ParameterDesc.h"
#include "renderablebase/descriptions/RenderableIODesc.h"

#include "metacompositing/control/TreeControl.h"
#include "metacompositing/control/TreeNodeControl.h"
#include "metacompositing/tree/Tree.h"

#include "renderablebase/workflows/WorkflowControl.h"

#include "sorbex/assets/SorbexArchiveAsset.h"

#include "assets/AssetReference.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace TweaksTest {

namespace {

// Cooked once per run into a folder that outlives the tests.
QString cookedFixture()
{
    // Both statics are initialized on the first call only, the folder before the path inside it.
    // The folder and the package in it are removed when the static is destroyed at program exit.
    static QTemporaryDir folder;
    static const QString path = [] {
        const QString output = QDir(folder.path()).filePath(QStringLiteral("tweakable.vgrar"));
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The cooker runs without an X display to connect to. Only the child's copy of the
        // environment changes; the test process keeps its own DISPLAY for the GL surface.
        environment.remove(QStringLiteral("DISPLAY"));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(folder.path());
        process.start(QStringLiteral(TEV_CRUCCOOKER),
                      {QStringLiteral(TEV_TEST_DATA_DIR "/app/tweaks/tweakable.vgr"), QStringLiteral("TweaksFixture"),
                       output});
        // The wait is at most 600000 ms, ten minutes, and is also false when the process could not
        // start. The exit code is read only after the process has finished.
        if (!process.waitForFinished(600000) || process.exitCode() != 0)
            return QString();
        // An exit code of 0 without a package still counts as a failure. The empty path is kept
        // like a good one, so after one failed cook every later SetUp fails at its assertion
        // without cooking again.
        return QFileInfo::exists(output) ? output : QString();
    }();
    return path;
}

} // namespace

void TweaksFixture::SetUp()
{
    RenderFixture::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so it has to be asked
    // for here before the service is used.
    if (HasFatalFailure())
        return;
    const QString archivePath = cookedFixture();
    ASSERT_FALSE(archivePath.isEmpty()) << "the fixture package did not cook";
    auto* archive = qobject_cast<Tev::Sorbex::SorbexArchiveAsset*>(service->getAsset(
        service->getOrCreateReference(QUrl::fromLocalFile(archivePath), Tev::Sorbex::SorbexArchiveAsset::typeName())));
    ASSERT_NE(archive, nullptr);
    archive->discoverChildrenRecursively();
    // The loop does not stop at the first match: if several children were renderables, the last
    // one visited would become the graph.
    for (Tev::Assets::AssetReference* child : archive->children.values()) {
        if (auto* renderable = qobject_cast<Tev::RenderableBase::RenderableAsset*>(service->getAsset(child)))
            graph = renderable;
    }
    ASSERT_NE(graph, nullptr);
    // The lock is taken before the description is read and is held until TearDown, so the tests
    // can use getIODesc() without locking again.
    m_graphLock = graph->lockLoaded();
    ASSERT_NE(graph->getIODesc(), nullptr);
}

void TweaksFixture::TearDown()
{
    // Assigning an empty locker releases the graph before the base class takes down what the graph
    // was loaded with.
    m_graphLock = Tev::Assets::LoadLocker();
    RenderFixture::TearDown();
}

std::unique_ptr<Tev::RenderableBase::RenderablePreset> TweaksFixture::presetOn(
    const Tev::Assets::Asset& asset, const Tev::RenderableBase::RenderablePreset::Values& values)
{
    auto preset = std::make_unique<Tev::RenderableBase::RenderablePreset>();
    preset->set(asset.ownReference(), values);
    return preset;
}

Tev::SimpleAssets::RenderablePresetAsset* TweaksFixture::temporaryPresetAsset(Tev::Assets::Asset& source)
{
    Tev::SimpleAssets::RenderablePresetAsset prototype;
    Tev::SimpleAssets::createRenderablePresetAsset(prototype, source, {}, QString(),
                                                   Tev::SimpleAssets::RenderablePresetAsset::Crucivel);
    auto* copy = qobject_cast<Tev::SimpleAssets::RenderablePresetAsset*>(service->createTemporaryCopy(&prototype));
    EXPECT_NE(copy, nullptr);
    EXPECT_FALSE(copy->ownReference()->isPersistent());
    return copy;
}

MetaCompositingTest::StageAsset* TweaksFixture::stageWith(
    const QByteArray& id, const QList<QPair<QString, Tev::RenderableBase::ParameterDesc::Type>>& parameters)
{
    MetaCompositingTest::StageAsset* stage = addStage(id);
    // Uids count up from 1 in list order, so the second parameter of a list has uid 2. The invalid
    // QVariant leaves the parameters without a default value.
    unsigned int uid = 1;
    for (const auto& parameter : parameters)
        stage->addParameter(parameter.first, uid++, QVariant(), parameter.second);
    return stage;
}

Tev::MetaCompositing::TreeAsset* TweaksFixture::onePhotoStack()
{
    using namespace Tev::MetaCompositing;
    Tree prototype;
    // Two root nodes are made, the photograph's first and the filter's second; swapping the calls
    // would swap their order in the tree.
    TreeNodeControl::setImages(*TreeControl::newRootNode(prototype), {photo});
    TreeNodeControl::setFilter(*TreeControl::newRootNode(prototype), imageToMaterial);
    auto* stack = qobject_cast<TreeAsset*>(service->createAsset(QByteArray(), TreeAsset::typeName()));
    EXPECT_NE(stack, nullptr);
    if (stack)
        stack->initTreeAsset(QStringLiteral("One photo"), prototype);
    return stack;
}

Tev::SimpleAssets::RenderablePresetAsset* TweaksFixture::onePhotoDocument()
{
    Tev::MetaCompositing::TreeAsset* stack = onePhotoStack();
    return stack ? temporaryPresetAsset(*stack) : nullptr;
}

Tev::RenderableBase::UserWorkflowSPtr TweaksFixture::metallicRoughness()
{
    return std::make_shared<Tev::RenderableBase::UserWorkflow>(Tev::RenderableBase::WorkflowControl::metallicRoughnessWorkflow(),
                                                               Tev::RenderableBase::UserWorkflow::Policies());
}

// An unknown identifier records a failure and gives 0, but the test runs on, since ADD_FAILURE
// does not return.
unsigned int TweaksFixture::uidOf(const QString& identifier) const
{
    for (const Tev::RenderableBase::ParameterDesc* parameter : graph->getIODesc()->parameters)
        if (parameter && parameter->identifier.value() == identifier)
            return parameter->uid.value();
    ADD_FAILURE() << "no parameter " << identifier.toStdString();
    return 0;
}

// A result of -1 passed on to index() gives an invalid index, whose data is an invalid QVariant,
// so a misspelt identifier shows up as a failed comparison.
int rowOf(const QAbstractItemModel& model, const QString& identifier)
{
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.index(row, 0).data(Tev::Sorbex::TweakListModel::Identifier).toString() == identifier)
            return row;
    return -1;
}

QStringList identifiers(const QAbstractItemModel& model)
{
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row)
        result << model.index(row, 0).data(Tev::Sorbex::TweakListModel::Identifier).toString();
    return result;
}

} // namespace TweaksTest
