/*
 * Prepares the process for project tests and gives each fixture an asset library of its own. A
 * global GoogleTest environment installs in-memory settings and an async dispatcher and registers
 * the types before the first fixture is constructed. Each fixture then points XDG_DATA_HOME at a
 * temporary folder and loads the process-wide database service from there, so fixtures share that
 * service and the environment variable and must restore both on destruction. The remaining helpers
 * create assets in the open library, search captured logs and read or write files.
 */
#include "ProjectsTestSupport.h"

#include "support/MemoryPreferences.h"

#include "assets/projects/ProjectControl.h"

#include "metacompositing/control/TreeControl.h"
#include "metacompositing/control/TreeNodeControl.h"
#include "metacompositing/registration/MetaCompositingRegistration.h"
#include "metacompositing/tree/Tree.h"

#include "renderablebase/registration/RenderableBaseRegistration.h"
#include "renderablebase/workflows/WorkflowControl.h"

#include "simpleassets/ImageAsset.h"
#include "simpleassets/SimpleAssetsRegistration.h"

#include "sorbex/assets/SorbexAssetsRegistration.h"

#include "assets/AssetDatabase.h"

#include "core/async/AsyncEventDispatcher.h"
#include "core/settings/ApplicationSettings.h"
#include "core/settings/VariantSettings.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace ProjectsTest {

void registerAll()
{
    // Further calls do nothing, so a test may call this even though the environment already has.
    static std::once_flag once;
    std::call_once(once, [] {
        Tev::Assets::registerAssetClasses();
        Tev::RenderableBase::registerTypes();
        Tev::SimpleAssets::registerSimpleAssetsTypes();
        Tev::Sorbex::registerSorbexTypes();
        Tev::MetaCompositing::registerTypes();
        Tev::Assets::registerProjectTypes();
    });
}

namespace {


class ProjectsEnvironment : public ::testing::Environment {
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
        Tev::Assets::AssetDatabaseService::instance()->close();
        // The dispatcher was handed over as a raw pointer, so it is unset before the object behind
        // it is destroyed.
        Tev::Async::setDispatcher(nullptr);
        m_dispatcher.reset();
    }

private:
    std::unique_ptr<Tev::CrucBase::AsyncEventDispatcher_> m_dispatcher;
};

// Runs during static initialisation, ahead of RUN_ALL_TESTS. GoogleTest takes ownership of the
// environment, so it must not be deleted here.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new ProjectsEnvironment);

} // namespace

// The old XDG_DATA_HOME is captured in the initialisers because reopen() overwrites it.
LibraryFixture::LibraryFixture()
    : m_previousDataHome(qgetenv("XDG_DATA_HOME"))
    , m_hadDataHome(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
{
    reopen();
}

LibraryFixture::~LibraryFixture()
{
    service().close();
    Tev::RenderableBase::WorkflowControl::clearDefaultWorkflowReference();
    // Runs pending deleteLater() calls for all objects now, as they would otherwise wait for an
    // event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // qgetenv returns an empty array for both an unset and an empty variable, so the flag decides
    // between restoring and unsetting.
    if (m_hadDataHome)
        qputenv("XDG_DATA_HOME", m_previousDataHome);
    else
        qunsetenv("XDG_DATA_HOME");
}

void LibraryFixture::reopen()
{
    // Null only on the first call, from the constructor. Later, the library is closed before the
    // assignment below destroys the old QTemporaryDir and removes its folder.
    if (m_dataHome)
        service().close();
    Tev::RenderableBase::WorkflowControl::clearDefaultWorkflowReference();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_dataHome = std::make_unique<QTemporaryDir>();
    openIn(m_dataHome->path());
}

void LibraryFixture::openIn(const QString& folder)
{
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder));
    Tev::Assets::AssetDatabaseService::setAssetsBackupPath(QDir(folder).filePath(QStringLiteral("assetsBackup")));
    service().close();
    // ASSERT needs a function returning void, which a constructor is not. On failure it leaves
    // only openIn, but GoogleTest then skips the test body.
    ASSERT_TRUE(service().load());
}

Tev::Assets::AssetReference* LibraryFixture::photo(const QString& fixture, const QString& folder,
                                                   const QString& fileName)
{
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(fileName);
    // QFile::copy refuses to overwrite, so a repeated file name would fail without this.
    QFile::remove(path);
    EXPECT_TRUE(QFile::copy(Tev::Test::dataPath(fixture), path)) << fixture.toStdString();
    return service().getOrCreateReference(QUrl::fromLocalFile(path), Tev::SimpleAssets::ImageAsset::typeName());
}

Tev::Assets::AssetReference* LibraryFixture::stackOfTwoPhotos(const QString& name, Tev::Assets::AssetReference* first,
                                                              Tev::Assets::AssetReference* second)
{
    Tev::MetaCompositing::Tree tree;
    Tev::MetaCompositing::TreeNode* node = Tev::MetaCompositing::TreeControl::newRootNode(tree);
    Tev::MetaCompositing::TreeNodeControl::setImages(*node, {first, second});
    return Tev::MetaCompositing::TreeControl::createTreeReference(tree, name, false);
}

Tev::Assets::AssetReference* LibraryFixture::defaultWorkflow()
{
    return Tev::RenderableBase::WorkflowControl::defaultWorkflowReference();
}

bool logged(const Tev::Test::LogCapture& log, const std::string& text)
{
    for (const auto& line : log.lines()) {
        if (line.message.find(text) != std::string::npos)
            return true;
    }
    return false;
}

// An empty result can mean either an empty file or one that could not be opened.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates missing parent folders and replaces existing content. A failed assertion returns from
// this helper only, so the calling test carries on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace ProjectsTest
