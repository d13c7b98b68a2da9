/*
 * Gives QML tests a working asset environment in a temporary data folder, and the means to open
 * documents and look at the result. The constructor registers the types, opens the database,
 * installs the graph linker and reads the blend and filter archives; the ready flag is set only in
 * its last step. openDocument() makes a fresh empty stack and remembers its tree, which
 * stackDocument() later writes out as text. The undo stack is shared by all documents and emptied
 * for each new one. The destructor takes the environment down while the objects it needs still
 * exist.
 */
#include "StackQmlFixture.h"

#include "metacompositing/asset/TreeAsset.h"
#include "metacompositing/blend/BlendPresets.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/registration/MetaCompositingRegistration.h"
#include "metacompositing/tree/Tree.h"

#include "renderablebase/registration/RenderableBaseRegistration.h"

#include "sorbex/assets/SorbexAssetsRegistration.h"
#include "sorbex/filters/FilterManager.h"
#include "sorbex/filters/FilterRegistration.h"

#include "simpleassets/RenderablePresetAsset.h"
#include "simpleassets/SimpleAssetsRegistration.h"

#include "assets/Asset.h"
#include "assets/AssetDatabase.h"
#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QUrl>
#include <QtDebug>

namespace StackQmlTest {

namespace {

Tev::Assets::AssetDatabaseService* service()
{
    return Tev::Assets::AssetDatabaseService::instance();
}

QString urlOf(const QString& path)
{
    return QUrl::fromLocalFile(path).toString();
}

// Sample images of scikit-image as a Linux distribution package installs them. photographs() only
// builds urls from this folder and opens nothing.
const char* const kPhotographs = "/usr/lib/python3/dist-packages/skimage/data";

} // namespace

StackQmlFixture::StackQmlFixture(QObject* parent)
    : QObject(parent)
    , m_undoStack(new QUndoStack)
{
    Tev::Assets::registerAssetClasses();
    Tev::RenderableBase::registerTypes();
    Tev::SimpleAssets::registerSimpleAssetsTypes();
    Tev::Sorbex::registerSorbexTypes();
    Tev::MetaCompositing::registerTypes();

    // On Linux, Qt derives the user's data folder from this variable. It has to be set before the
    // database is loaded, or the tests would work on the data of whoever runs them.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome.path()));
    Tev::Assets::AssetDatabaseService::setAssetsBackupPath(m_dataHome.filePath(QStringLiteral("assetsBackup")));
    if (!service()->load()) {
        qCritical("StackQmlFixture: the asset database does not open");
        return;
    }
    // On failure the constructor stops here, with the database open but no linker installed. The
    // destructor tells this case by isLoaded().
    if (!m_linker.load(TEV_BINARY_DIR "/bin/libsorbex_linker.so")) {
        qCritical("StackQmlFixture: no graph linker: %s", m_linker.errorText().c_str());
        return;
    }
    // The linker is global to the process, so the former one is kept for the destructor to put
    // back. The new one belongs to m_linker, which must live for as long as it is installed.
    m_previousLinker = Nimbra::Details::linkerApi();
    Nimbra::Details::setLinkerApi(&m_linker.api());
    Tev::MetaCompositing::registerBlendPresetArchives(QUrl::fromLocalFile(QStringLiteral(TEV_BLEND_ARCHIVES_DIR)));
    const QDir filters(QStringLiteral(TEV_FILTERS_DIR));
    Tev::Sorbex::FilterManager::instance().readBuiltinCategories(
        QUrl::fromLocalFile(filters.filePath(QStringLiteral("categories.json"))));
    Tev::Sorbex::registerFilterArchivesInFolder(QUrl::fromLocalFile(filters.path()));

    QFile notes(m_dataHome.filePath(QStringLiteral("notes.txt")));
    // The file stands for something that is no layer, and textFile() gives its url. The fixture is
    // ready only if the file could be opened and its 12 bytes were written.
    m_ready = notes.open(QIODevice::WriteOnly) && notes.write("not a layer\n") > 0;
}

StackQmlFixture::~StackQmlFixture()
{
    // The testers go first, while the models they watch may still exist, and the undo commands are
    // dropped before the database closes. The former linker is put back only if this fixture's own
    // was loaded; otherwise m_previousLinker was never assigned.
    m_testers.clear();
    m_undoStack->clear();
    service()->close();
    if (m_linker.isLoaded())
        Nimbra::Details::setLinkerApi(m_previousLinker);
}

QStringList StackQmlFixture::photographs() const
{
    QStringList urls;
    for (const char* name : {"brick.png", "gravel.png", "grass.png"})
        urls << urlOf(QDir(QString::fromLatin1(kPhotographs)).filePath(QString::fromLatin1(name)));
    return urls;
}

QString StackQmlFixture::filterArchive() const
{
    return urlOf(QDir(QStringLiteral(TEV_FILTERS_DIR)).filePath(QStringLiteral("base_material.vgrar")));
}

QStringList StackQmlFixture::materialArchives() const
{
    const QDir materials(QStringLiteral(TEV_MATERIALS_DIR));
    return {urlOf(materials.filePath(QStringLiteral("planks.vgrar"))),
            urlOf(materials.filePath(QStringLiteral("tiles.vgrar")))};
}

// In the order of materialArchives(): entry 0 is the name for planks.vgrar, entry 1 for
// tiles.vgrar.
QStringList StackQmlFixture::materialNames() const
{
    return {QStringLiteral("Planks"), QStringLiteral("Tiles")};
}

QString StackQmlFixture::textFile() const
{
    return urlOf(m_dataHome.filePath(QStringLiteral("notes.txt")));
}

// Returns the reference of a renderable preset that wraps a new empty stack, or null when one of
// the assets cannot be made.
Tev::Assets::AssetReference* StackQmlFixture::openDocument()
{
    // Commands of the previous document must not be undone in the new one, and lastUndoText() is
    // empty again until the first edit.
    m_undoStack->clear();
    // Documents are named by their content: every test edits a temporary
    // copy of the one empty document.
    if (!m_document) {
        // Runs on the first successful call only. Later calls copy the same m_document, which
        // itself is never edited.
        const QString file = m_dataHome.filePath(QStringLiteral("document.json"));
        Tev::MetaCompositing::TreeControl::writeTree(Tev::MetaCompositing::Tree(), QUrl::fromLocalFile(file));
        m_document = service()->createAsset(QUrl::fromLocalFile(file), Tev::MetaCompositing::TreeAsset::typeName());
        if (!m_document)
            return nullptr;
        service()->insertAsset(m_document);
    }
    auto* copy = qobject_cast<Tev::MetaCompositing::TreeAsset*>(service()->createTemporaryCopy(m_document));
    if (!copy)
        return nullptr;
    // Remembers the tree and not the preset returned below, because stackDocument() has to read
    // the stack itself.
    m_currentTree = copy->ownReference();
    // Keeps the copy loaded until the function returns, as the wrapper is built from its content.
    Tev::Assets::LoadLocker loaded = copy->lockLoaded();
    Tev::SimpleAssets::RenderablePresetAsset wrapper;
    Tev::SimpleAssets::createRenderablePresetAsset(wrapper, *copy, {}, QString(),
                                                   Tev::SimpleAssets::RenderablePresetAsset::Crucivel);
    // The wrapper is a local object and ends with this call. The caller gets the reference of the
    // copy the service makes from it.
    Tev::Assets::Asset* preset = service()->createTemporaryCopy(&wrapper);
    return preset ? preset->ownReference() : nullptr;
}

QString StackQmlFixture::stackDocument() const
{
    // The text is empty before the first document is opened, and also when the asset can no longer
    // be found or has no tree.
    auto* tree = m_currentTree ? qobject_cast<Tev::MetaCompositing::TreeAsset*>(service()->getAsset(m_currentTree))
                               : nullptr;
    if (!tree || !tree->tree())
        return {};
    const QString file = m_dataHome.filePath(QStringLiteral("shown.json"));
    Tev::MetaCompositing::TreeControl::writeTree(*tree->tree(), QUrl::fromLocalFile(file));
    QFile written(file);
    return written.open(QIODevice::ReadOnly) ? QString::fromUtf8(written.readAll()) : QString();
}

QString StackQmlFixture::lastUndoText() const
{
    // Undone commands still count: with two commands of which the second was undone, this still
    // gives the text of the second.
    return m_undoStack->count() > 0 ? m_undoStack->command(m_undoStack->count() - 1)->text() : QString();
}

QString StackQmlFixture::assetName(const QString& url) const
{
    const Tev::Assets::AssetReference* reference =
        service()->getOrCreateReference(QUrl(url), QStringLiteral("Tev::SimpleAssets::ImageAsset"));
    const Tev::Assets::Asset* asset = reference ? service()->getAsset(reference) : nullptr;
    return asset ? asset->name.value() : QString();
}

void StackQmlFixture::watch(QObject* model)
{
    // An object that is no item model is ignored. In Warning mode a broken model rule is logged
    // and the run goes on. The testers are kept until the fixture ends.
    if (auto* itemModel = qobject_cast<QAbstractItemModel*>(model))
        m_testers.push_back(std::make_unique<QAbstractItemModelTester>(
            itemModel, QAbstractItemModelTester::FailureReportingMode::Warning));
}

} // namespace StackQmlTest
