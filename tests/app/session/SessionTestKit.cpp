/*
 * Gives session tests a real asset library that lives in a throwaway data folder. A global test
 * environment installs in-memory preferences, the async dispatcher and the type registrations once
 * per process, while the fixture closes and reloads the one shared library service for each test.
 * Fixture helpers then fill that library with materials, workflows, projects and image stacks, and
 * the free functions wait on the event loop, search captured logs and read files. State outside
 * the fixture (the environment variable, the default workflow, the service) outlives a test, so
 * construction and destruction each reset it in a fixed order.
 */
#include "SessionTestKit.h"

#include "support/MemoryPreferences.h"

#include "session/items/QQSession.h"

#include "settings/UserSettingsController.h"

#include "metacompositing/control/TreeControl.h"
#include "metacompositing/control/TreeNodeControl.h"
#include "metacompositing/registration/MetaCompositingRegistration.h"
#include "metacompositing/tree/Tree.h"

#include "renderablebase/registration/RenderableBaseRegistration.h"
#include "renderablebase/workflows/WorkflowControl.h"
#include "renderablebase/workflows/WorkflowData.h"

#include "simpleassets/ImageAsset.h"
#include "simpleassets/SimpleAssetsRegistration.h"

#include "sorbex/assets/SorbexAssetsRegistration.h"

#include "assets/AssetDatabase.h"
#include "assets/collections/CollectionAsset.h"
#include "assets/projects/ProjectAsset.h"
#include "assets/projects/ProjectControl.h"

#include "core/async/AsyncEventDispatcher.h"
#include "core/settings/ApplicationSettings.h"
#include "core/settings/VariantSettings.h"

#include "data/objects/ScopedOptionInhibitor.h"
#include "data/serialization/ClassRegistry.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFutureInterface>
#include <QThread>

#include <mutex>

namespace SessionTest {

using namespace Tev::RenderableBase;

void registerAll()
{
    static std::once_flag once;
    // Later calls return without registering again, and a concurrent caller blocks until the first
    // has finished.
    std::call_once(once, [] {
        Tev::Data::registerDataMetaTypes();
        Tev::Assets::registerAssetClasses();
        Tev::RenderableBase::registerTypes();
        Tev::SimpleAssets::registerSimpleAssetsTypes();
        Tev::Sorbex::registerSorbexTypes();
        Tev::MetaCompositing::registerTypes();
        Tev::Assets::registerProjectTypes();
        Tev::Data::declareType<OutputsAsset>(100);
        Tev::Assets::AssetDatabaseService::registerAssetType(OutputsAsset::typeName());
        Tev::CrucProject::QQSession::registerQmlTypes();
    });
}

namespace {


// SetUp and TearDown run once around the whole test run, not around each test.
class SessionEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        Tev::Core::ApplicationSettings::instance().setDelegate(QSharedPointer<Tev::Test::MemoryPreferences>::create());
        m_dispatcher = std::make_unique<Tev::CrucBase::AsyncEventDispatcher_>();
        Tev::Async::setDispatcher(m_dispatcher.get());
        registerAll();
    }
    void TearDown() override
    {
        // The library closes while the dispatcher is still installed. Objects queued with
        // deleteLater are then flushed by hand, as no event loop runs here to do it. The global
        // dispatcher pointer is cleared before its owner frees the object, so it never dangles.
        Tev::Assets::AssetDatabaseService::instance()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Tev::Async::setDispatcher(nullptr);
        m_dispatcher.reset();
    }

private:
    std::unique_ptr<Tev::CrucBase::AsyncEventDispatcher_> m_dispatcher;
};

// The initializer runs before main, which is what adds the environment; googletest takes
// ownership, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new SessionEnvironment);

} // namespace

const QString& OutputsAsset::typeName()
{
    static const QString name = QStringLiteral("SessionTest::OutputsAsset");
    return name;
}

OutputsAsset::OutputsAsset(QObject* parent)
    : RenderableAsset(parent)
{
}

// The wait belongs in this destructor: by the time the base destructor runs, m_desc and the
// overrides declared here are already gone.
OutputsAsset::~OutputsAsset()
{
    // A load still running on the pool calls back into this class.
    waitForBackgroundWork();
}

const QString& OutputsAsset::assetTypeName() const
{
    return typeName();
}

const QString& OutputsAsset::assetKind() const
{
    return Tev::Assets::materialAssetKind();
}

bool OutputsAsset::fillDefaultMetaData(Tev::Assets::MetaData&)
{
    return false;
}

RenderableIODesc* OutputsAsset::getIODesc()
{
    // Blocks the calling thread, which lets a test catch a load half-way; zero skips the sleep.
    // The value must not be negative: -1 as unsigned is a wait of about 49 days.
    if (const int wait = descriptionMilliseconds.load())
        QThread::msleep(unsigned(wait));
    return &m_desc;
}

QFuture<Results> OutputsAsset::render(RenderParameters, std::shared_ptr<Tev::Async::AsyncController>)
{
    // The future is already cancelled and finished and holds no result, so waiting on it returns
    // at once, but its result must not be read.
    QFutureInterface<Results> result;
    result.reportStarted();
    result.reportCanceled();
    result.reportFinished();
    return result.future();
}

void OutputsAsset::addOutput(const QString& usage, int pixelFormat)
{
    Tev::Data::ScopedOptionInhibitor writable(&m_desc, Tev::Data::ScopedOptionInhibitor::ReadOnly);
    // Uids start at 1 and rise by one per output. The new output carries its own read-only option,
    // lifted separately below before its format is set.
    OutputDesc* output = m_desc.addOutput(Usage(usage, usage, Usage::Custom), m_nextUid++);
    Tev::Data::ScopedOptionInhibitor outputWritable(output, Tev::Data::ScopedOptionInhibitor::ReadOnly);
    output->pixelFormat = pixelFormat;
}

void OutputsAsset::addNullOutput()
{
    Tev::Data::ScopedOptionInhibitor writable(&m_desc, Tev::Data::ScopedOptionInhibitor::ReadOnly);
    // Takes no uid: an output, a null and another output get 1, none and 2.
    m_desc.outputs.append(nullptr);
}

LibraryFixture::LibraryFixture()
    : m_previousDataHome(qgetenv("XDG_DATA_HOME"))
    , m_hadDataHome(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
{
    // Must precede the load below, so that the library opens in the temporary folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome.path()));
    Tev::Assets::AssetDatabaseService::setAssetsBackupPath(
        QDir(m_dataHome.path()).filePath(QStringLiteral("assetsBackup")));
    Tev::RenderableBase::WorkflowControl::clearDefaultWorkflowReference();
    service().close();
    EXPECT_TRUE(service().load());
    m_settings = std::make_unique<Tev::Settings::UserSettingsSingleton>();
}

LibraryFixture::~LibraryFixture()
{
    // Loads started by the test hand their locks back on the main thread
    // before the library goes.
    waitUntil([] { return false; }, 100);
    // The settings go before the library they were created after. The temporary folder is a
    // member, so it is removed only after this body ends.
    m_settings.reset();
    service().close();
    Tev::RenderableBase::WorkflowControl::clearDefaultWorkflowReference();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // qgetenv gives an empty array for both an unset and an empty variable; the flag tells them
    // apart.
    if (m_hadDataHome)
        qputenv("XDG_DATA_HOME", m_previousDataHome);
    else
        qunsetenv("XDG_DATA_HOME");
}

OutputsAsset* LibraryFixture::material(const QString& name, const QStringList& usages, const QList<int>& formats)
{
    auto* asset = qobject_cast<OutputsAsset*>(service().createAsset(name.toUtf8(), OutputsAsset::typeName()));
    EXPECT_NE(asset, nullptr);
    if (!asset)
        return nullptr;
    asset->name = name;
    // Missing formats become 0 and surplus ones are ignored: usages {a, b} with formats {5} give a
    // 5 and b 0. Outputs are added before the asset is inserted.
    for (int i = 0; i < usages.size(); ++i)
        asset->addOutput(usages[i], i < formats.size() ? formats[i] : 0);
    service().insertAsset(asset);
    return asset;
}

Tev::Assets::CollectionAsset* LibraryFixture::collection(const QString& name)
{
    Tev::Assets::CollectionAsset* made = service().getCollectionAsset(("collection://" + name).toUtf8());
    if (made)
        made->name = name;
    return made;
}

Tev::Assets::AssetReference* LibraryFixture::workflow(const QString& name, const QStringList& usages)
{
    WorkflowData data;
    Tev::Data::ScopedOptionInhibitor writable(&data, Tev::Data::ScopedOptionInhibitor::ReadOnly);
    // Channels follow the order of the requested names. A name that matches no built-in row adds
    // nothing, and a repeated name adds its row again.
    for (const QString& usageName : usages) {
        const Usage usage(usageName, QString(), Usage::Unset);
        for (const WorkflowChannel& row : builtInUsages())
            if (row.usage() == usage)
                data.workflowChannels.append(row);
    }
    return WorkflowControl::createWorkflowReference(data, name, name, true);
}

Tev::Assets::ProjectAsset* LibraryFixture::project(const QString& name,
                                                   const Tev::Assets::AssetReference* workflowRef)
{
    return Tev::Assets::ProjectControl::create(name, workflowRef);
}

Tev::Assets::AssetReference* LibraryFixture::photo()
{
    const QString path = QDir(dataFolder()).filePath(QStringLiteral("photos/photo_rgb8.png"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QFile::copy refuses to overwrite, so a second call in one test, as when building two stacks,
    // needs the earlier copy removed.
    QFile::remove(path);
    EXPECT_TRUE(QFile::copy(Tev::Test::dataPath(QStringLiteral("kir/photo_rgb8.png")), path));
    return service().getOrCreateReference(QUrl::fromLocalFile(path), Tev::SimpleAssets::ImageAsset::typeName());
}

Tev::Assets::AssetReference* LibraryFixture::photoStack(const QString& name, bool visible)
{
    Tev::MetaCompositing::Tree tree;
    Tev::MetaCompositing::TreeNode* node = Tev::MetaCompositing::TreeControl::newRootNode(tree);
    Tev::MetaCompositing::TreeNodeControl::setImages(*node, {photo()});
    node->visible = visible;
    return Tev::MetaCompositing::TreeControl::createTreeReference(tree, name, false);
}

bool logged(const Tev::Test::LogCapture& log, const std::string& text)
{
    return loggedCount(log, text) > 0;
}

// Counts lines, not occurrences: a line holding the text twice adds one. The match is
// case-sensitive.
int loggedCount(const Tev::Test::LogCapture& log, const std::string& text)
{
    int count = 0;
    for (const auto& line : log.lines())
        if (line.message.find(text) != std::string::npos)
            ++count;
    return count;
}

// The condition is evaluated again after the loop, so one that turns true during the last slice
// still counts; it must therefore tolerate repeated calls.
bool waitUntil(const std::function<bool()>& done, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// A file that can't be opened and an empty file both give an empty array.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace SessionTest

// Stays in the global namespace, where QString lives, because googletest finds PrintTo through the
// argument's namespace.
void PrintTo(const QString& text, std::ostream* stream)
{
    *stream << '"' << text.toStdString() << '"';
}

void PrintTo(const QStringList& texts, std::ostream* stream)
{
    *stream << '{' << texts.join(QStringLiteral(", ")).toStdString() << '}';
}
