/*
 * Gives each test its own asset database in a temporary data folder, plus stage assets that only
 * describe outputs and parameters. StackFixture registers the types once per process, points
 * XDG_DATA_HOME at the folder and then reloads the shared database service; its destructor closes
 * the service and restores the environment. Stages made through addStage live in that database,
 * and the tests shape them with the add functions.
 */
#include "MetaCompositingTestSupport.h"

#include "data/objects/ScopedOptionInhibitor.h"

#include "metacompositing/registration/MetaCompositingRegistration.h"

#include "renderablebase/registration/RenderableBaseRegistration.h"

#include "sorbex/assets/SorbexAssetsRegistration.h"

#include "simpleassets/SimpleAssetsRegistration.h"

#include "assets/AssetDatabase.h"

#include "data/serialization/ClassRegistry.h"
#include "data/serialization/DocumentNames.h"
#include "data/serialization/ObjectSerialization.h"
#include "data/serialization/SerializationNode.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureInterface>

#include <mutex>

namespace MetaCompositingTest {

using namespace Tev::RenderableBase;

void registerAll()
{
    // Every fixture object calls this, and many are made in one process, so the flag limits the
    // registrations to the first call.
    static std::once_flag once;
    std::call_once(once, [] {
        Tev::Assets::registerAssetClasses();
        Tev::RenderableBase::registerTypes();
        Tev::SimpleAssets::registerSimpleAssetsTypes();
        Tev::Sorbex::registerSorbexTypes();
        Tev::MetaCompositing::registerTypes();
        Tev::Data::declareType<StageAsset>(100);
        Tev::Assets::AssetDatabaseService::registerAssetType(StageAsset::typeName());
    });
}

const QString& StageAsset::typeName()
{
    static const QString name = QStringLiteral("MetaCompositingTest::StageAsset");
    return name;
}

StageAsset::StageAsset(QObject* parent)
    : RenderableAsset(parent)
{
}

StageAsset::~StageAsset() = default;

const QString& StageAsset::assetTypeName() const
{
    return typeName();
}

bool StageAsset::fillDefaultMetaData(Tev::Assets::MetaData&)
{
    return false;
}

RenderableIODesc* StageAsset::getIODesc()
{
    return &m_desc;
}

// A stage never draws. The future is already cancelled and finished when it is returned, so
// waiting on it ends at once and gives no result.
QFuture<Results> StageAsset::render(RenderParameters, std::shared_ptr<Tev::Async::AsyncController>)
{
    QFutureInterface<Results> result;
    result.reportStarted();
    result.reportCanceled();
    result.reportFinished();
    return result.future();
}

void StageAsset::addOutput(const QString& usage, const QVariant& defaultValue, int pixelFormat)
{
    // The description is read-only outside this scope. The new output has an option of its own, so
    // it needs a second inhibitor before its fields are set.
    Tev::Data::ScopedOptionInhibitor writable(&m_desc, Tev::Data::ScopedOptionInhibitor::ReadOnly);
    // Uids follow the order of the calls: the first output gets 1, the second 2.
    OutputDesc* output = m_desc.addOutput(Usage(usage, usage, Usage::Custom), m_nextUid++);
    Tev::Data::ScopedOptionInhibitor outputWritable(output, Tev::Data::ScopedOptionInhibitor::ReadOnly);
    output->defaultValue = defaultValue;
    output->pixelFormat = pixelFormat;
}

// Puts a hole in the output list. It uses up no uid, so the next addOutput carries on the
// numbering.
void StageAsset::addNullOutput()
{
    Tev::Data::ScopedOptionInhibitor writable(&m_desc, Tev::Data::ScopedOptionInhibitor::ReadOnly);
    m_desc.outputs.append(nullptr);
}

void StageAsset::addParameter(const QString& identifier, unsigned int uid, const QVariant& defaultValue,
                              ParameterDesc::Type type)
{
    Tev::Data::ScopedOptionInhibitor writable(&m_desc, Tev::Data::ScopedOptionInhibitor::ReadOnly);
    auto* parameter = new ParameterDesc(&m_desc);
    Tev::Data::ScopedOptionInhibitor parameterWritable(parameter, Tev::Data::ScopedOptionInhibitor::ReadOnly);
    parameter->identifier = identifier;
    parameter->uid = uid;
    parameter->type = type;
    parameter->defaultValue = defaultValue;
    m_desc.parameters.append(parameter);
    // The index is refreshed last, when the parameter has its identifier and uid and is in the
    // list.
    m_desc.updateParameterIndex();
}

// An unset variable and an empty one both read as an empty byte array, so a separate flag
// remembers which it was for the destructor.
StackFixture::StackFixture()
    : previousDataHome(qgetenv("XDG_DATA_HOME"))
    , hadDataHome(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
{
    registerAll();
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    Tev::Assets::AssetDatabaseService::setAssetsBackupPath(dataHome.filePath(QStringLiteral("assetsBackup")));
    service = Tev::Assets::AssetDatabaseService::instance();
    // The service is shared by the whole process, so whatever it had open is closed before it
    // loads from the new folder. The environment and backup path are set above so that the load
    // sees them.
    service->close();
    EXPECT_TRUE(service->load());
}

StackFixture::~StackFixture()
{
    // The temporary folder is a member and is removed only after this body, so it still exists
    // while the database closes.
    service->close();
    // Assets and trees released with a deferred delete go before the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (hadDataHome)
        qputenv("XDG_DATA_HOME", previousDataHome);
    else
        qunsetenv("XDG_DATA_HOME");
}

// A failed creation is recorded as a test failure and returned as null; only a created asset is
// inserted.
StageAsset* StackFixture::addStage(const QByteArray& id)
{
    auto* asset = qobject_cast<StageAsset*>(service->createAsset(id, StageAsset::typeName()));
    EXPECT_NE(asset, nullptr);
    if (asset)
        service->insertAsset(asset);
    return asset;
}

const Tev::Assets::AssetReference* StackFixture::ref(const Tev::Assets::Asset* asset) const
{
    return asset ? asset->ownReference() : nullptr;
}

QByteArray documentText(const Tev::MetaCompositing::Tree& tree)
{
    Tev::Data::Serialization::Node document;
    Tev::Data::Serialization::Node root = document.subnode(Tev::Data::Serialization::Names::crucivelObject());
    // The fields are written below a named root node, and the text is taken from the whole
    // document, so it includes that root.
    Tev::Data::serializeObjectFields(root, tree);
    return document.toByteArray();
}

// Creates missing parent folders and replaces an existing file. A failed assertion leaves only
// this helper: the failure is recorded, but the calling test carries on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace MetaCompositingTest
