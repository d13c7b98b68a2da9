/*
 * Supplies the shared pieces of the asset tests: an asset over an image file whose loads can be
 * counted, delayed, held or made to fail, guards that redirect the data folder and the log while
 * they live, and two wrappers of the database service. A global test environment installs
 * preferences and the dispatcher before the first test and takes the dispatcher down after the
 * last. Both wrappers load their service on construction; SwatchLibrary owns its service, while
 * ProcessLibrary shares the process-wide one and closes it at its end.
 */
#include "AssetsTestSupport.h"

#include "support/MemoryPreferences.h"

#include "assets/AssetDatabase.h"
#include "assets/AssetDatabaseService.h"
#include "assets/MetaData.h"
#include "assets/collections/CollectionAsset.h"

#include "data/serialization/ClassRegistry.h"

#include "core/async/AsyncEventDispatcher.h"
#include "core/settings/ApplicationSettings.h"
#include "core/settings/VariantSettings.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

namespace Tev::AssetsTest {

SwatchAsset::SwatchAsset(QObject* parent)
    : Asset(parent)
{
}

SwatchAsset::~SwatchAsset() = default;

const QString& SwatchAsset::typeName()
{
    static const QString name = QStringLiteral("Tev::AssetsTest::SwatchAsset");
    return name;
}

const QString& SwatchAsset::assetTypeName() const
{
    return typeName();
}

// True means that the metadata was changed. A value edited by the user is left alone, and a second
// call finds "Swatch" in place and returns false.
bool SwatchAsset::fillDefaultMetaData(Tev::Assets::MetaData& metaData)
{
    if (!fillsAuthor)
        return false;
    Tev::Assets::MetaDataItem* author = metaData.getItem(QStringLiteral("Author"));
    if (!author || author->modifiedByUser.value() || author->value.value() == QVariant(QStringLiteral("Swatch")))
        return false;
    author->value = QVariant(QStringLiteral("Swatch"));
    return true;
}

void SwatchAsset::enter()
{
    // fetch_add returns the count before the addition: the first to enter sees 0, a second one
    // inside at the same time sees 1 and sets the flag, which stays set.
    if (m_busy.fetch_add(1) != 0)
        overlapSeen = true;
}

void SwatchAsset::leave()
{
    m_busy.fetch_sub(1);
}

void SwatchAsset::Gate::pass(const Tev::Assets::Asset& asset)
{
    // Raised before the wait and not lowered afterwards, so a test that reads 1 knows the work has
    // arrived at the gate.
    ++waiting;
    while (held.load())
        QThread::msleep(1);
    // Asked after the wait, because the asset's end may have begun in the meantime.
    const QString seen = asset.assetTypeName();
    std::lock_guard<std::mutex> lock(mutex);
    typeNamesSeen << seen;
}

void SwatchAsset::load()
{
    // The local copy keeps the gate alive during the wait. Waiting comes before enter(), so time
    // spent at the gate does not count as overlap.
    if (const std::shared_ptr<Gate> waitAt = gate)
        waitAt->pass(*this);
    enter();
    QThread::msleep(static_cast<unsigned long>(loadMilliseconds.load()));
    // Failed loads count too: one failure followed by a success gives 2.
    ++loads;
    if (failNextLoads.load() > 0) {
        --failNextLoads;
        // Must come before the throw; otherwise the count stays at 1 and the next load would be
        // taken for an overlap.
        leave();
        throw std::runtime_error("swatch load failed on purpose");
    }
    // The file is read outside the lock, so imageSize() waits only for the assignment.
    QImage image(resolveExternalFileUrl().toLocalFile());
    {
        std::lock_guard<std::mutex> lock(m_imageMutex);
        m_image = image;
    }
    leave();
}

void SwatchAsset::unload()
{
    if (const std::shared_ptr<Gate> waitAt = gate)
        waitAt->pass(*this);
    enter();
    QThread::msleep(static_cast<unsigned long>(unloadMilliseconds.load()));
    {
        std::lock_guard<std::mutex> lock(m_imageMutex);
        m_image = QImage();
    }
    // Counted after the image is dropped, so a test that waits for this number then finds an empty
    // size.
    ++unloads;
    leave();
}

QStringList SwatchAsset::debugDetails() const
{
    return details;
}

QList<Tev::Assets::Asset*> SwatchAsset::discoverChildren()
{
    QList<Tev::Assets::Asset*> found;
    Tev::Assets::AssetDatabaseService* service = Tev::Assets::AssetDatabaseService::fromAsset(this);
    if (!service)
        return found;
    for (const QString& file : childFiles) {
        // The child is only created here; inserting it is left to the caller of the discovery.
        Tev::Assets::Asset* child = service->createAsset(QUrl::fromLocalFile(file), typeName());
        if (madeChildren) {
            // Discovery can run on a pool thread while the test holds the same list.
            std::lock_guard<std::mutex> lock(madeChildren->mutex);
            madeChildren->children.emplace_back(child);
        }
        found << child;
    }
    return found;
}

void SwatchAsset::adoptPreviousVersion()
{
    ++adoptions;
}

QSize SwatchAsset::imageSize() const
{
    std::lock_guard<std::mutex> lock(m_imageMutex);
    return m_image.size();
}

void registerTestClasses()
{
    // The initialiser of a local static runs once, even with concurrent callers, so each library
    // may call this function freely.
    static const bool registered = [] {
        Tev::Assets::registerAssetClasses();
        Tev::Data::declareType<SwatchAsset>(100);
        Tev::Assets::AssetDatabaseService::registerAssetType(SwatchAsset::typeName());
        return true;
    }();
    (void)registered;
}

QString swatchPath(const QString& name)
{
    return QStringLiteral(TEV_TEST_DATA_DIR "/assets/") + name + QStringLiteral(".png");
}

ScopedDataFolder::ScopedDataFolder()
{
    // qgetenv gives an empty array both for an unset and for an empty variable; the flag tells
    // them apart for the restore.
    m_hadPrevious = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    m_previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path()));
}

// The variable is restored before the member m_dir is destroyed and removes the folder.
ScopedDataFolder::~ScopedDataFolder()
{
    if (m_hadPrevious)
        qputenv("XDG_DATA_HOME", m_previous);
    else
        qunsetenv("XDG_DATA_HOME");
}

QString ScopedDataFolder::databasePath() const
{
    return Tev::Assets::databaseFilePath();
}

AssetsLogCapture::AssetsLogCapture()
    : m_saved(Tev::Assets::assetsLogger())
{
    // The function holds `this`, so it must be replaced before the capture goes; the destructor
    // does that by putting the saved logger back.
    Tev::Assets::assetsLogger().setFunction([this](int severity, const std::string& tag, const std::string& message) {
        QMutexLocker lock(&m_mutex);
        m_lines.push_back({severity, tag, message});
    });
}

AssetsLogCapture::~AssetsLogCapture()
{
    Tev::Assets::assetsLogger() = m_saved;
}

std::vector<AssetsLogCapture::Line> AssetsLogCapture::lines() const
{
    QMutexLocker lock(&m_mutex);
    return m_lines;
}

int AssetsLogCapture::count(const std::string& message) const
{
    QMutexLocker lock(&m_mutex);
    int found = 0;
    // Compares the whole message, not a part of it, and ignores severity and tag.
    for (const Line& line : m_lines)
        found += line.message == message ? 1 : 0;
    return found;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened and an empty file give the same result.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

namespace {


// The dispatcher the chains and loads use, the declared classes and the
// in-memory preferences, for every test of the program.
class AssetsEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        Tev::Core::ApplicationSettings::instance().setDelegate(QSharedPointer<Tev::Test::MemoryPreferences>::create());
        m_dispatcher = std::make_unique<Tev::CrucBase::AsyncEventDispatcher_>();
        Tev::Async::setDispatcher(m_dispatcher.get());
        registerTestClasses();
    }
    void TearDown() override
    {
        // The service closes while the dispatcher is still installed. The global pointer is then
        // cleared before the object it points to is destroyed.
        Tev::Assets::AssetDatabaseService::instance()->close();
        Tev::Async::setDispatcher(nullptr);
        m_dispatcher.reset();
    }

private:
    std::unique_ptr<Tev::CrucBase::AsyncEventDispatcher_> m_dispatcher;
};

// Initialised before main runs, which registers the environment in time; GoogleTest takes
// ownership and deletes it.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new AssetsEnvironment);

} // namespace

} // namespace Tev::AssetsTest

namespace Tev::AssetsTest {

SwatchLibrary::SwatchLibrary(bool useDatabaseFile)
    : m_service(std::make_unique<Tev::Assets::AssetDatabaseService>(useDatabaseFile))
{
    registerTestClasses();
    m_service->load();
}

SwatchLibrary::~SwatchLibrary() = default;

// The asset is not inserted and stays temporary until it is.
SwatchAsset* SwatchLibrary::create(const QString& swatch)
{
    return qobject_cast<SwatchAsset*>(
        m_service->createAsset(QUrl::fromLocalFile(swatchPath(swatch)), SwatchAsset::typeName()));
}

SwatchAsset* SwatchLibrary::insert(const QString& swatch)
{
    SwatchAsset* asset = create(swatch);
    asset->name = swatch;
    m_service->insertAsset(asset);
    return asset;
}

} // namespace Tev::AssetsTest

namespace Tev::AssetsTest {

// The member m_folder is built before this body runs, so the data folder is already redirected
// when the service loads.
ProcessLibrary::ProcessLibrary()
{
    registerTestClasses();
    service().load();
}

ProcessLibrary::~ProcessLibrary()
{
    // Closes the database while its folder still exists; m_folder is destroyed after this body.
    service().close();
}

Tev::Assets::AssetDatabaseService& ProcessLibrary::service()
{
    return *Tev::Assets::AssetDatabaseService::instance();
}

SwatchAsset* ProcessLibrary::insert(const QString& swatch)
{
    SwatchAsset* asset = insertFile(swatchPath(swatch));
    // Set on an asset already in the database, whereas SwatchLibrary::insert names it before
    // insertion.
    asset->name = swatch;
    return asset;
}

SwatchAsset* ProcessLibrary::insertFile(const QString& path)
{
    auto* asset = qobject_cast<SwatchAsset*>(service().createAsset(QUrl::fromLocalFile(path), SwatchAsset::typeName()));
    service().insertAsset(asset);
    return asset;
}

Tev::Assets::CollectionAsset* ProcessLibrary::collection(const QString& name)
{
    auto* collection = qobject_cast<Tev::Assets::CollectionAsset*>(
        service().createAsset(QByteArray(), Tev::Assets::CollectionAsset::typeName()));
    collection->name = name;
    service().insertAsset(collection);
    return collection;
}

QList<QByteArray> memberIds(const Tev::Assets::CollectionAsset* collection)
{
    QList<QByteArray> ids;
    // A null member gives an empty id instead of being skipped, so positions in the result match
    // those in the collection.
    for (const Tev::Assets::AssetReference* member : collection->collectionAssetAssets)
        ids << (member ? member->id() : QByteArray());
    return ids;
}

} // namespace Tev::AssetsTest
