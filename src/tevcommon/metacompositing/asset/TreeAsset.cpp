/*
 * Holds one layer tree and the renderers that evaluate it. load() reads the tree from the stack
 * document, checks its size, links and depth, and installs it through replaceTree(); unload() ends
 * the renders it tracks, then drops the renderers and the tree. render() uses either the asset's
 * lasting renderer or a one-off that endOneOff() removes later. One mutex guards the tree pointer
 * and the refusal text, another the renderers and their futures. The tree is read before the
 * render mutex is taken, so the two are not nested here.
 */
#include "metacompositing/asset/TreeAsset.h"

#include "metacompositing/MetaCompositingLogger.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/render/TreeRenderer.h"
#include "metacompositing/tree/Tree.h"

#include "simpleassets/VersionedImage.h"

#include "assets/AssetDatabaseService.h"
#include "assets/MetaData.h"

#include "data/QObjectDeleteLater.h"
#include "data/serialization/DocumentNames.h"
#include "data/serialization/ObjectSerialization.h"

#include "core/BaseUtils.h"
#include "core/async/AsyncOperation.h"
#include "core/async/FutureChain.h"
#include "core/Exception.h"
#include "core/files/FileUtils.h"

#include <QCoreApplication>
#include <QFutureInterface>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <map>
#include <memory>

namespace Tev::MetaCompositing {

using Tev::RenderableBase::Results;

namespace {

const char* const kTag = "TreeAsset";

// The stages a stack document lists, counted before any becomes an object.
std::size_t listedStages(const Tev::Data::Serialization::Node& document)
{
    namespace Names = Tev::Data::Serialization::Names;
    // Descends one level per name, from the root object to its fields, then "nodes", then the
    // value that holds the list. A level that is absent gives 0, so such a document passes the
    // size limit and is left to the deserializer to judge.
    std::unique_ptr<Tev::Data::Serialization::Node> node = document.childNode(Names::crucivelObject());
    for (const QString& name : {Names::fields(), QStringLiteral("nodes"), Names::value()}) {
        if (!node)
            return 0;
        node = node->childNode(name);
    }
    return node ? node->size() : 0;
}

// A read stack is used only when its ids are ascending and unique and its
// links form one tree from the root; an empty stack is well formed.
bool isWellFormed(const Tree& tree)
{
    // Starting at 0 makes 0 an invalid id as well: ids 1, 2, 5 pass, while 1, 3, 3 stop at the
    // second 3 and a first id of 0 stops at once. Gaps are allowed.
    TreeNodeId last = 0;
    for (const TreeNode* node : tree.nodes) {
        if (!node || node->id.value() <= last)
            return false;
        last = node->id.value();
    }
    return tree.nodes.empty() || TreeControl::validateTree(tree);
}

} // namespace

const QString& TreeAsset::typeName()
{
    static const QString name = QStringLiteral("Tev::MetaCompositing::TreeAsset");
    return name;
}

TreeAsset::TreeAsset(QObject* parent)
    : RenderableAsset(parent)
{
}

TreeAsset::~TreeAsset()
{
    // Trees that load() installed and one-off renderers have no parent to delete them, so they
    // must be released here. Within a destructor the call reaches this class's unload(), not an
    // override.
    unload();
}

void TreeAsset::initTreeAsset(const QString& assetName, const Tree& prototype)
{
    // A tree already held is kept and the prototype ignored; the asset still takes the new name.
    if (tree()) {
        metaCompositingLogger().warning(kTag)
            << "initTreeAsset(): Initializing already initialized TreeAsset '" << name.value() << "'";
    } else {
        Tree* copy = prototype.cloneTree(nullptr);
        copy->setParent(this);
        replaceTree(copy);
    }
    name = assetName;
}

Tree* TreeAsset::tree() const
{
    // The lock covers reading the pointer, not the use of the tree afterwards. A caller that works
    // on it for longer needs the asset to stay loaded meanwhile, as updateDependencies() ensures
    // with a load locker.
    std::lock_guard<std::mutex> lock(m_treeMutex);
    return m_tree;
}

Tree* TreeAsset::cloneTree() const
{
    const Tree* held = tree();
    return held ? held->cloneTree(nullptr) : nullptr;
}

void TreeAsset::updateStructures()
{
    if (Tree* held = tree())
        held->updateStructures();
}

const QString& TreeAsset::assetTypeName() const
{
    return typeName();
}

const QString& TreeAsset::assetKind() const
{
    return Tev::Assets::materialAssetKind();
}

bool TreeAsset::fillDefaultMetaData(Tev::Assets::MetaData& metaData)
{
    // Returns true only when the author was really written. An author the user has edited is left
    // alone, and so is metadata without an Author item.
    Tev::Assets::MetaDataItem* author = metaData.getItem(QStringLiteral("Author"));
    if (!author || author->modifiedByUser.value())
        return false;
    // Only a change counts: the library completes an asset's metadata every
    // time it hands it out, and a completion that changed something moves the
    // stack's update date to that moment (it read the time the stack was
    // last looked at, not saved).
    const QVariant user(Tev::CrucBase::userName());
    if (author->value.value() == user)
        return false;
    author->value = user;
    return true;
}

void TreeAsset::updateDependencies()
{
    // Keeps the stack loaded while its nodes are walked; the locker is released on return.
    const Tev::Assets::LoadLocker locker = lockLoaded();
    const Tree* held = tree();
    std::map<QByteArray, Tev::Assets::AssetReference*> seen;
    QList<Tev::Assets::AssetReference*> collected;
    // Keeps the first reference met for each id and skips null references and empty ids. Two
    // presets that share one graph, one of them with an image tweak, give two dependencies: the
    // graph and the image.
    const auto collect = [&](const Tev::Assets::AssetReference* reference) {
        if (!reference || reference->id().isEmpty() || seen.count(reference->id()))
            return;
        Tev::Assets::AssetReference* copy = reference->cloneReference(this);
        seen.emplace(reference->id(), copy);
        collected.append(copy);
    };
    if (held) {
        for (const TreeNode* node : held->nodes) {
            if (!node)
                continue;
            for (const Tev::RenderableBase::RenderablePreset* preset : node->presets.values()) {
                if (!preset)
                    continue;
                collect(preset->assetRef.value());
                for (const QVariant& value : preset->tweaks.values()) {
                    // Of the tweak values, just the versioned images refer to another asset;
                    // numbers and other plain values are passed over.
                    if (value.userType() != qMetaTypeId<Tev::SimpleAssets::VersionedImage>())
                        continue;
                    collect(value.value<Tev::SimpleAssets::VersionedImage>().assetReference());
                }
            }
        }
    }
    // The old references are set aside before the list is cleared, since they still have to be
    // deleted, and that happens once the new ones are in place. Without a tree the list ends up
    // empty.
    std::vector<Tev::Assets::AssetReference*> previous(dependencies.begin(), dependencies.end());
    dependencies.clear();
    for (Tev::Assets::AssetReference* reference : collected)
        dependencies.append(reference);
    for (Tev::Assets::AssetReference* reference : previous)
        Tev::QObjectDeleteLater()(reference);
}

QByteArray TreeAsset::generateId() const
{
    // With a tree held, the id is the hash of its serialized fields, so it follows edits that are
    // not saved yet. The fields are written through root, but the whole document is hashed.
    if (const Tree* held = tree()) {
        Tev::Data::Serialization::Node document;
        Tev::Data::Serialization::Node root = document.subnode(Tev::Data::Serialization::Names::crucivelObject());
        Tev::Data::serializeObjectFields(root, *held);
        return Tev::CrucBase::FileUtils::hashBytes(document.toByteArray());
    }
    // Without a tree the id comes from the bytes of the external file, so a valid URL is required;
    // otherwise this throws rather than returning an empty id.
    const QUrl& url = assetExternalFileURL.value();
    if (!url.isValid()) {
        Tev::Exception::throwInternalException<1>(metaCompositingLogger(), kTag,
                                                  "Can't generate id on an empty tree asset: ");
    }
    return Tev::CrucBase::FileUtils::hashFile(url.toLocalFile());
}

void TreeAsset::load()
{
    if (tree())
        return;
    // An empty tree stands in while the document is read, so tree() is not null during the load
    // and a nested load() returns at the check above. It moves to the asset's thread before it is
    // published, because a QObject can only be moved from the thread it currently lives in and the
    // load may run on another.
    auto* empty = new Tree;
    empty->moveToThread(thread());
    replaceTree(empty);
    {
        // Forgets the reason of an earlier refusal, so that loadRefusal() speaks of this load.
        std::lock_guard<std::mutex> lock(m_treeMutex);
        m_loadRefusal.clear();
    }
    // Leaves the asset without a tree and keeps the reason for loadRefusal(). replaceTree() takes
    // m_treeMutex itself and that mutex is not recursive, so it has to run before the lock here.
    const auto refuse = [this](const QString& reason) {
        replaceTree(nullptr);
        std::lock_guard<std::mutex> lock(m_treeMutex);
        m_loadRefusal = QStringLiteral("it ") + reason;
    };
    const QUrl url = resolveExternalFileUrl();
    try {
        Tev::Data::Serialization::Node document = Tev::Data::Serialization::Node::load(url);
        // Checked on the raw document, before deserializing, so an oversized list never costs the
        // creation of its objects. A count equal to the limit is accepted.
        const std::size_t stages = listedStages(document);
        if (stages > std::size_t(TreeControl::MaxTreeNodes)) {
            const QString reason = QStringLiteral("lists %1 stages, more than the %2 a stack may hold; the document "
                                                  "is left as it is.")
                                       .arg(stages)
                                       .arg(TreeControl::MaxTreeNodes);
            metaCompositingLogger().error(kTag)
                << "load(): Failed to load a tree: the stack document " << url.toString() << " " << reason;
            refuse(reason);
            return;
        }
        Tree* read = nullptr;
        try {
            Tev::Data::deserializeObjectFromSubnode(document, Tev::Data::Serialization::Names::crucivelObject(),
                                                    read, true);
        } catch (Tev::Exception::Data::SerializationException& error) {
            // Adds the document's URL to the error, so that the outer handler's log line tells
            // which stack failed.
            error.addContext(url.toString().toStdString());
            throw;
        }
        // Owns the tree until it is installed, so that each early return below also disposes of
        // it.
        std::unique_ptr<Tree, Tev::QObjectDeleteLater> loaded(read);
        // Comes before the depth check, so treeDepth() only sees a tree whose links were
        // validated. This failure sets no refusal text: loadRefusal() stays empty and the log
        // alone tells.
        if (loaded && !isWellFormed(*loaded)) {
            metaCompositingLogger().error(kTag)
                << "load(): Failed to load a tree: the stack document " << url.toString()
                << " does not hold a well-formed tree.";
            replaceTree(nullptr);
            return;
        }
        const int depth = loaded ? TreeControl::treeDepth(*loaded) : 0;
        if (depth > TreeControl::MaxTreeDepth) {
            const QString reason = QStringLiteral("nests %1 stages one in another, more than the %2 a stack may "
                                                  "hold; the document is left as it is.")
                                       .arg(depth)
                                       .arg(TreeControl::MaxTreeDepth);
            metaCompositingLogger().error(kTag)
                << "load(): Failed to load a tree: the stack document " << url.toString() << " " << reason;
            refuse(reason);
            return;
        }
        if (loaded)
            loaded->moveToThread(thread());
        replaceTree(loaded.release());
    } catch (const std::exception& error) {
        metaCompositingLogger().error(kTag) << "load(): Failed to load a tree: " << error.what();
    }
}

QString TreeAsset::loadRefusal() const
{
    std::lock_guard<std::mutex> lock(m_treeMutex);
    return m_loadRefusal;
}

void TreeAsset::unload()
{
    QFuture<Results> pending;
    std::vector<OneOffRender> oneOffs;
    {
        // Takes the futures and one-off renderers out under the lock and waits without it, so that
        // other threads needing the mutex are not blocked for the whole wait. An endOneOff() that
        // arrives later finds no entry and returns.
        std::lock_guard<std::recursive_mutex> lock(m_renderMutex);
        pending = m_currentRender;
        m_currentRender = QFuture<Results>();
        oneOffs.swap(m_oneOffRenders);
    }
    // A default QFuture counts as canceled and finished, so a stack that was never rendered passes
    // through without waiting.
    std::vector<QFuture<Results>> running{pending};
    for (const OneOffRender& oneOff : oneOffs)
        running.push_back(oneOff.future);
    // All are canceled before the first wait, so they wind down together instead of one after
    // another.
    for (QFuture<Results>& future : running)
        future.cancel();
    for (QFuture<Results>& future : running) {
        // On the main thread a plain wait would stop the event loop, and with it any work queued
        // there that a render may depend on. Events are therefore processed in slices of up to 10
        // ms until the future ends.
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
            while (future.isRunning())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        } else {
            future.waitForFinished();
        }
    }
    for (const OneOffRender& oneOff : oneOffs) {
        // A QObject should be destroyed in its own thread; from another one, deletion is left to
        // that thread's event loop.
        if (oneOff.renderer->thread() == QThread::currentThread())
            delete oneOff.renderer;
        else
            oneOff.renderer->deleteLater();
    }
    // The renderer keeps every stage's surfaces: it goes with the tree, so
    // that the load-locker cache bounds what unloaded stacks hold.
    Evaluation::TreeRenderer* renderer = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(m_renderMutex);
        renderer = m_renderer.data();
        m_renderer.clear();
    }
    if (renderer) {
        if (renderer->thread() == QThread::currentThread())
            delete renderer;
        else
            renderer->deleteLater();
    }
    // Comes last, after the renders collected above have ended and their renderers are gone or due
    // for deletion.
    replaceTree(nullptr);
}

QStringList TreeAsset::debugInfo() const
{
    const Tree* held = tree();
    if (!held)
        return {QStringLiteral("<null>")};
    return {QStringLiteral("numNodes=%1").arg(held->nodes.size())};
}

Tev::RenderableBase::RenderableIODesc* TreeAsset::getIODesc()
{
    // A tree already held, such as one from initTreeAsset(), is described without a load;
    // otherwise the locker loads the stack first. Null when the load leaves no tree.
    Tev::Assets::LoadLocker locker;
    if (!tree())
        locker = lockLoaded();
    Tree* held = tree();
    return held ? &held->getIODesc() : nullptr;
}

QFuture<Results> TreeAsset::render(Tev::RenderableBase::RenderParameters parameters,
                                   std::shared_ptr<Tev::Async::AsyncController> controller)
{
    Tree* held = tree();
    if (!held) {
        // render() does not load the stack. Without a tree it returns a future that is already
        // canceled and finished, so a caller waiting on it returns at once and finds no result.
        QFutureInterface<Results> canceled;
        canceled.reportStarted();
        canceled.reportCanceled();
        canceled.reportFinished();
        return canceled.future();
    }
    // Rebuilt for each request, so that the renderer evaluates the tree as it stands now.
    held->updateStructures();
    std::lock_guard<std::recursive_mutex> lock(m_renderMutex);
    if (parameters.oneOff)
        return renderOneOff(*held, parameters, std::move(controller));
    Evaluation::TreeRenderer* evaluation = rendererLocked(*held);
    // The renderer outlives single requests, and the tree may have been edited or replaced since
    // it was made.
    evaluation->setTree(*held);
    m_currentRender = evaluation->render(parameters.log2Res, parameters.userWorkflow, std::move(controller));
    return m_currentRender;
}

QFuture<Results> TreeAsset::renderOneOff(const Tree& held, const Tev::RenderableBase::RenderParameters& parameters,
                                         std::shared_ptr<Tev::Async::AsyncController> controller)
{
    // A renderer that has rendered nothing renders every stage, as a render
    // at another resolution would in the asset's own.
    auto* evaluation = new Evaluation::TreeRenderer(held, nullptr, true);
    if (evaluation->thread() != thread())
        evaluation->moveToThread(thread());
    const QFuture<Results> future =
        evaluation->render(parameters.log2Res, parameters.userWorkflow, std::move(controller));
    // The serial identifies the entry when the render ends; a renderer's address could be reused
    // by a later one. The entry is stored before the future is watched, so the end handler finds
    // it unless an unload has taken it.
    const uint64_t serial = ++m_oneOffSerial;
    m_oneOffRenders.push_back({serial, evaluation, future});
    // It goes on the main thread once the render has ended, finished or
    // canceled; the results stay with whoever holds the future.
    const QPointer<TreeAsset> asset(this);
    // May run on whichever thread ends the render, so it only queues the clean-up. The QPointer
    // turns that into nothing when the asset has been deleted by then.
    const auto end = [asset, serial] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [asset, serial] {
                if (asset)
                    asset->endOneOff(serial);
            },
            Qt::QueuedConnection);
    };
    Tev::Async::Private::watchFuture<Results>(future, end, end);
    return future;
}

void TreeAsset::endOneOff(uint64_t serial)
{
    Evaluation::TreeRenderer* renderer = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(m_renderMutex);
        const auto found = std::find_if(m_oneOffRenders.begin(), m_oneOffRenders.end(),
                                        [serial](const OneOffRender& oneOff) { return oneOff.serial == serial; });
        // An unload took it over meanwhile.
        if (found == m_oneOffRenders.end())
            return;
        // The entry is removed under the lock, which makes this call the renderer's sole owner;
        // the deletion then runs outside the lock.
        renderer = found->renderer;
        m_oneOffRenders.erase(found);
    }
    if (renderer->thread() == QThread::currentThread())
        delete renderer;
    else
        renderer->deleteLater();
}

Evaluation::TreeRenderer* TreeAsset::renderer()
{
    Tree* held = tree();
    std::lock_guard<std::recursive_mutex> lock(m_renderMutex);
    // Returns the existing renderer even when no tree is held; a new one needs a tree.
    if (m_renderer || !held)
        return m_renderer;
    return rendererLocked(*held);
}

Evaluation::TreeRenderer* TreeAsset::rendererLocked(const Tree& held)
{
    if (m_renderer)
        return m_renderer;
    // Created without a parent, because moveToThread() refuses an object that has one. The order
    // is create, move, then set the parent, which must live in the same thread as the child. From
    // another thread that last step is queued to the asset's.
    m_renderer = new Evaluation::TreeRenderer(held, nullptr);
    if (m_renderer->thread() != thread())
        m_renderer->moveToThread(thread());
    if (QThread::currentThread() == thread()) {
        m_renderer->setParent(this);
    } else {
        // An unload may release the renderer before this call runs.
        const QPointer<Evaluation::TreeRenderer> created(m_renderer);
        QMetaObject::invokeMethod(this, [this, created] {
            if (created)
                created->setParent(this);
        }, Qt::QueuedConnection);
    }
    return m_renderer;
}

void TreeAsset::cancelRendering()
{
    std::lock_guard<std::recursive_mutex> lock(m_renderMutex);
    if (!m_renderer || !m_renderer->isBusy())
        return;
    // Requests cancellation and returns without waiting. One-off renders are not affected.
    if (const std::shared_ptr<Tev::Async::AsyncController> controller = m_renderer->currentAsyncController())
        Tev::Async::cancel(*controller);
}

void TreeAsset::updateRendererTree()
{
    Tree* held = tree();
    std::lock_guard<std::recursive_mutex> lock(m_renderMutex);
    if (m_renderer && held)
        m_renderer->setTree(*held);
}

void TreeAsset::replaceTree(Tree* newTree)
{
    Tree* previous = nullptr;
    {
        // Only the swap is done under the lock; the previous tree is disposed of afterwards.
        // Passing null leaves the asset without a tree, as unload() and a refused load do.
        std::lock_guard<std::mutex> lock(m_treeMutex);
        previous = m_tree;
        m_tree = newTree;
    }
    Tev::QObjectDeleteLater()(previous);
}

} // namespace Tev::MetaCompositing
