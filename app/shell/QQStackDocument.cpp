#include "shell/QQStackDocument.h"

#include "shell/FirstRenderWarmUp.h"
#include "shell/StackEdits.h"

#include "export/qml/QQExportController.h"
#include "export/queue/ExportController.h"
#include "stack/items/QQTree.h"

#include "assets/materialutils/MaterialUtilsLogger.h"
#include "assets/materialutils/MonitoringRenderer.h"
#include "assets/materialutils/export/BitmapExport.h"

#include "metacompositing/asset/TreeAsset.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/tree/Tree.h"

#include "simpleassets/DecodedPhotographs.h"
#include "simpleassets/ImageAsset.h"
#include "simpleassets/RenderablePresetAsset.h"

#include "renderablebase/assets/RenderableAsset.h"
#include "renderablebase/qml/CrucSurfaceView.h"
#include "renderablebase/workflows/UserWorkflow.h"
#include "renderablebase/workflows/WorkflowControl.h"

#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"
#include "assets/LoadLocker.h"

#include "core/files/SafeSaveFile.h"
#include "data/qml/QObjectListModel.h"
#include "image/codecs/ImageFileProbe.h"
#include "image/codecs/SurfaceCodecManager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHash>
#include <QPointer>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtQml>
#include <QUrl>
#include <QtConcurrent>

#include <exception>
#include <functional>
#include <utility>

#include <unistd.h>

namespace Tev::CrucGUI {

using Tev::Assets::AssetDatabaseService;
using Tev::Assets::AssetReference;
using Tev::RenderableBase::CrucSurfaceView;

namespace {

const char* const kTag = "QQStackDocument";

// A local path from a path or a file URL.
QString localFolder(const QString& text)
{
    const QUrl url(text);
    return url.isLocalFile() ? url.toLocalFile() : text;
}

bool isArchiveName(const QString& path)
{
    return path.endsWith(QLatin1String(".vgrar"), Qt::CaseInsensitive);
}

// Whether the file (a path or a file URL) can be imported (readableFiles).
bool isReadableFile(const QString& text)
{
    const QString path = localFolder(text);
    const QFileInfo info(path);
    bool readable = info.isFile() && info.isReadable();
    if (readable && !isArchiveName(path))
        readable = Tev::Image::Codec::isImageContent(path);
    if (!readable)
        Tev::MaterialUtils::materialUtilsLogger().warning(kTag)
            << "readableFiles(): neither an image nor a material, left out: " << text;
    return readable;
}

// What importRefusal tells, of no document: judgeImports asks it off the
// GUI thread, since a reader's check of a header may take long (a header
// of many thousands of channels is walked whole).
QString refusalOf(const QString& url)
{
    const QString path = localFolder(url);
    if (!isReadableFile(url)) {
        // A format known but not read is named, not taken for no image at all.
        const QString unread = Tev::Image::Codec::unreadFormatRefusalOf(path);
        if (!unread.isEmpty())
            return QQStackDocument::tr("The photograph \"%1\" could not be read: %2.")
                .arg(QFileInfo(path).fileName(), unread);
        return QQStackDocument::tr("\"%1\" is neither an image nor a material.").arg(QFileInfo(path).fileName());
    }
    if (isArchiveName(path))
        return QString();
    // Judged from what the readers tell before decoding: judgeImports
    // decodes the photograph.
    const QString reason = Tev::Image::Codec::SurfaceCodecManager::instance().readRefusal(path);
    if (reason.isEmpty())
        return QString();
    const QString refusal =
        QQStackDocument::tr("The photograph \"%1\" could not be read: %2.").arg(QFileInfo(path).fileName(), reason);
    Tev::MaterialUtils::materialUtilsLogger().warning(kTag) << "importRefusal(): " << refusal;
    return refusal;
}

using Tev::RenderableBase::Usage;
using Tev::RenderableBase::Usages;

// Every usage of every output of the description, outputs in order and
// usages in order within each output.
Usages outputUsagesOf(const Tev::RenderableBase::RenderableIODesc& description)
{
    Usages usages;
    for (const Tev::RenderableBase::OutputDesc* output : description.outputs)
        if (output)
            for (const Usage& usage : output->usages)
                usages.append(usage);
    return usages;
}

// The channels a renderable asset makes (an export preset of the material it
// is given, or the document's own material): its outputs, none when the
// asset is no renderable asset with outputs.
Usages presetUsagesOf(AssetReference* preset)
{
    AssetDatabaseService* service = AssetDatabaseService::instance();
    auto* asset = service && preset ? qobject_cast<Tev::RenderableBase::RenderableAsset*>(service->getAsset(preset))
                                    : nullptr;
    return asset && asset->getIODesc() ? outputUsagesOf(*asset->getIODesc()) : Usages();
}

bool containsName(const Usages& usages, const QString& name)
{
    for (const Usage& usage : usages)
        if (usage.resolvedName().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The requested channels the material produces, each once, in the order
// asked; nothing is written for a channel the material has no output for
// (the workflow would only answer it with a default value).
Usages producedChannels(const Usages& requested, const Usages& produced)
{
    Usages kept;
    for (const Usage& channel : requested)
        if (containsName(produced, channel.resolvedName()) && !containsName(kept, channel.resolvedName()))
            kept.append(channel);
    return kept;
}

// Why the export of the material is refused for a photograph of its stack
// that cannot be read, empty when every one reads.
QString unreadPhotographOf(Tev::Assets::Asset& material)
{
    Tev::Assets::Asset* source = &material;
    if (auto* preset = qobject_cast<Tev::SimpleAssets::RenderablePresetAsset*>(source))
        source = preset->sourceAsset();
    auto* stack = qobject_cast<Tev::MetaCompositing::TreeAsset*>(source);
    AssetDatabaseService* service = AssetDatabaseService::instance();
    if (!stack || !stack->tree() || !service)
        return {};
    for (const Tev::MetaCompositing::TreeNode* node : stack->tree()->nodes) {
        if (!node || node->type.value() != QLatin1String("image"))
            continue;
        for (const Tev::RenderableBase::RenderablePreset* preset : node->presets.values()) {
            AssetReference* reference = preset ? preset->assetRef.value() : nullptr;
            auto* image = reference ? qobject_cast<Tev::SimpleAssets::ImageAsset*>(service->getAsset(reference))
                                    : nullptr;
            // What the last read found: the views' renders read the file
            // off this thread, and the export's own render reads it again.
            const QString failure = image ? image->lastReadFailure() : QString();
            if (!failure.isEmpty())
                return QQStackDocument::tr("Nothing is exported: the photograph \"%1\" of the stack could not be "
                                           "read: %2. Its layer's maps would be blank.")
                    .arg(QFileInfo(image->resolveExternalFileUrl().toLocalFile()).fileName(), failure);
        }
    }
    return {};
}

// The local files of the photographs of the stack's image layers.
QStringList photographFilesOf(const Tev::MetaCompositing::TreeAsset* stack)
{
    QStringList files;
    AssetDatabaseService* service = AssetDatabaseService::instance();
    if (!stack || !stack->tree() || !service)
        return files;
    for (const Tev::MetaCompositing::TreeNode* node : stack->tree()->nodes) {
        if (!node || node->type.value() != QLatin1String("image"))
            continue;
        for (const Tev::RenderableBase::RenderablePreset* preset : node->presets.values()) {
            AssetReference* reference = preset ? preset->assetRef.value() : nullptr;
            Tev::Assets::Asset* image = reference ? service->getAsset(reference) : nullptr;
            const QString file = image ? image->resolveExternalFileUrl().toLocalFile() : QString();
            if (!file.isEmpty() && !files.contains(file))
                files.append(file);
        }
    }
    return files;
}

// The sides of the photographs an import judged, as their decode gave them
// (turned as a camera's orientation tag says), for the note of those fitted
// to the square material: their layers read those pixels, and the note
// reads the file no second time, on the GUI thread, through a reader that
// knows the format otherwise or not at all.
class JudgedSides {
public:
    struct Judged {
        QString path;
        QSize sides;
        // The file when it was decoded: one changed since is read anew.
        qint64 bytes = 0;
        QDateTime modified;
    };

    // Called on the thread that decoded the pixels, as they were decoded.
    static Judged of(const QString& path, const Tev::Surfaces::Surface& pixels)
    {
        const QFileInfo file(path);
        return {file.absoluteFilePath(), QSize(int(pixels.width()), int(pixels.height())), file.size(),
                file.lastModified()};
    }

    void keep(const Judged& judged) { m_judged.insert(judged.path, judged); }

    // The sides judged of the file, no longer kept; empty for a file no
    // import judged, or one changed since.
    QSize take(const QString& path)
    {
        const QFileInfo file(path);
        const auto judged = m_judged.constFind(file.absoluteFilePath());
        if (judged == m_judged.constEnd())
            return {};
        const bool unchanged = judged->bytes == file.size() && judged->modified == file.lastModified();
        const QSize sides = unchanged ? judged->sides : QSize();
        m_judged.erase(judged);
        return sides;
    }

private:
    QHash<QString, Judged> m_judged;
};

// What judgeImports found, in the order of its list.
struct ImportJudgement {
    QStringList kept;
    QStringList refused;
    QVector<JudgedSides::Judged> photographs;
};

// Removes files an export wrote and takes back: each is still the user's
// own regular file, not a link put at its name since.
void removeOwnFiles(const QStringList& files)
{
    for (const QString& file : files) {
        const QFileInfo written(file);
        if (written.isFile() && !written.isSymLink() && written.ownerId() == ::geteuid())
            QFile::remove(file);
    }
}

} // namespace

class QQStackDocumentPrivate {
public:
    explicit QQStackDocumentPrivate(QQStackDocument* owner)
        : q(owner)
        , renderer(owner)
        , outputs(new Tev::QtUtils::QObjectListModel(owner))
        , undoStack(new QUndoStack)
        , workflow(std::make_shared<Tev::RenderableBase::UserWorkflow>(
              Tev::RenderableBase::WorkflowControl::metallicRoughnessWorkflow(),
              Tev::RenderableBase::UserWorkflow::Policies()))
    {
    }

    Tev::RenderableBase::RenderParameters parameters(int resolution) const
    {
        Tev::RenderableBase::RenderParameters result;
        result.log2Res = uint32_t(resolution);
        result.userWorkflow = workflow;
        return result;
    }

    // What renders the way `reference` does: the content of the stack a
    // preset without values of its own wraps, the resolution and the
    // workflow. Empty for any other document, whose renders are told apart
    // by nothing but their reference.
    QByteArray renderedContentOf(const AssetReference* reference) const
    {
        AssetDatabaseService* service = AssetDatabaseService::instance();
        auto* preset = reference && service
                           ? qobject_cast<Tev::SimpleAssets::RenderablePresetAsset*>(service->getAsset(reference))
                           : nullptr;
        if (!preset || !preset->preset.value() || !preset->preset.value()->tweaks.isEmpty())
            return QByteArray();
        auto* stack = qobject_cast<Tev::MetaCompositing::TreeAsset*>(preset->sourceAsset());
        if (!stack || !stack->tree())
            return QByteArray();
        QByteArray content;
        try {
            content = stack->tree()->contentHash();
        } catch (const std::exception&) {
            // A stack holding what may not be written (a tool's stroke in
            // progress) tells nothing of its renders.
            return QByteArray();
        }
        return content + '/' + QByteArray::number(log2Res) + '/' + QByteArray::number(quintptr(workflow.get()), 16);
    }

    void clearOutputs()
    {
        shownContent.clear();
        const QVector<QObject*> old = outputs->objects();
        outputs->setObjects({});
        qDeleteAll(old);
    }

    void setSurfaces(const Tev::RenderableBase::CrucSurfaceList& surfaces)
    {
        QVector<QObject*> views;
        for (const auto& surface : surfaces)
            if (surface)
                views.append(new CrucSurfaceView(surface, q));
        const QVector<QObject*> old = outputs->objects();
        outputs->setObjects(views);
        qDeleteAll(old);
    }

    void setComputing(bool value)
    {
        if (computing == value)
            return;
        computing = value;
        emit q->isComputingChanged();
    }

    // The channels of the document's description now.
    Usages currentUsages() const { return presetUsagesOf(q->tempPresetRef()); }

    // Tells the channels when they differ from those told last.
    void tellUsagesIfChanged()
    {
        const Usages usages = currentUsages();
        if (usages == toldUsages)
            return;
        toldUsages = usages;
        emit q->outputUsagesChanged();
    }

    // Follows the edits of the stack the document shows, when it shows one.
    void watchStack()
    {
        AssetDatabaseService* service = AssetDatabaseService::instance();
        AssetReference* reference = q->tempPresetRef();
        Tev::Assets::Asset* asset = service && reference ? service->getAsset(reference) : nullptr;
        if (auto* preset = qobject_cast<Tev::SimpleAssets::RenderablePresetAsset*>(asset))
            asset = preset->sourceAsset();
        stackEdits.follow(qobject_cast<Tev::MetaCompositing::TreeAsset*>(asset));
        photographsSeen = photographFilesOf(stackEdits.stack());
    }

    // Every render of a stack is square, at the document's resolution: a
    // photograph of another shape that an edit brings into the stack is
    // stretched to it, and the window says so once.
    void tellFittedPhotographs()
    {
        QStringList notes;
        for (const QString& file : photographFilesOf(stackEdits.stack())) {
            if (photographsSeen.contains(file))
                continue;
            photographsSeen.append(file);
            const QSize size = judgedSides.take(file);
            if (size.isEmpty() || size.width() == size.height())
                continue;
            notes.append(QQStackDocument::tr("The photograph \"%1\" is %2 x %3 pixels and the material is square: "
                                             "the photograph is fitted to it, stretched out of its aspect.")
                             .arg(QFileInfo(file).fileName())
                             .arg(size.width())
                             .arg(size.height()));
        }
        if (notes.isEmpty())
            return;
        const QString note = notes.join(QLatin1Char(' '));
        Tev::MaterialUtils::materialUtilsLogger().info(kTag) << "photograph fitted: " << note;
        emit q->photographFitted(note);
    }

    // A render for the views after an edit of the stack, in whichever lab
    // it was made: nothing else asks for one after an undo in the Explore
    // lab, and back in the Create lab the views showed the state the stack
    // had left. One render for the edits of one turn of the event loop, and
    // none when a render was asked for in that turn (the layer panel asks at
    // each of its edits).
    void renderAfterEdit()
    {
        if (requestedThisTurn || renderAfterEditQueued)
            return;
        renderAfterEditQueued = true;
        QMetaObject::invokeMethod(
            q,
            [this] {
                renderAfterEditQueued = false;
                if (!requestedThisTurn)
                    q->requestEvaluation();
            },
            Qt::QueuedConnection);
    }

    void noteRequest()
    {
        if (requestedThisTurn)
            return;
        requestedThisTurn = true;
        QMetaObject::invokeMethod(
            q, [this] { requestedThisTurn = false; }, Qt::QueuedConnection);
    }

    QQStackDocument* q;
    Tev::MaterialUtils::MonitoringRenderer renderer;
    Tev::QtUtils::QObjectListModel* outputs;
    QSharedPointer<QUndoStack> undoStack;
    Tev::RenderableBase::UserWorkflowSPtr workflow;
    QTemporaryDir folder;
    int stackCount = 0;
    QPointer<Tev::Assets::Asset> tempTree;
    QPointer<Tev::Assets::Asset> tempPreset;
    QPointer<AssetReference> sourceRef;
    Tev::Assets::LoadLocker treeLock;
    int log2Res = 10;
    bool computing = false;
    // The outputs shown are those of the document before the current one,
    // until its render finishes.
    bool outputsOfAnotherDocument = false;
    // What the render last started and the outputs shown were rendered
    // from (renderedContentOf), empty when not known.
    QByteArray startedContent;
    QByteArray shownContent;
    // Set for the turn of the event loop in which a new document found the
    // outputs shown to be its own render: the request that comes with the
    // document (the session asks for a render of each document it opens)
    // has nothing to render then.
    bool renderOfNewDocumentShown = false;
    // The task of the render last started: a render cancelled for a newer
    // request, or a request that could not render, ends without
    // renderFinished, and only the task's end says so.
    QFutureWatcher<void> renderWatcher;
    Usages toldUsages;
    // The edits of the shown stack, undos and redos included: they may come
    // where nobody asks for a render of it (an undo in the Explore lab), so
    // no finished render can tell them.
    StackEdits stackEdits;
    // The photographs of the stack already told of, or there before its edits.
    QStringList photographsSeen;
    JudgedSides judgedSides;
    bool renderAfterEditQueued = false;
    bool requestedThisTurn = false;
    bool exporting = false;
    // The number of the last request of judgeImports.
    int importJudgements = 0;
    // The material the running export renders: its photographs are read
    // again by that render, and one found unreadable then undoes the export.
    QPointer<Tev::Assets::Asset> exported;
    // The queued task of the running export, 0 for none.
    quint32 exportJob = 0;
    // The running export's name, its stop, and whether it was dropped.
    QString exportingName;
    std::function<bool()> stopExport;
    bool exportDropped = false;
    // Made by prepareFirstRender, kept once finished.
    FirstRenderWarmUp* warmUp = nullptr;
};

QQStackDocument::QQStackDocument(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<QQStackDocumentPrivate>(this))
{
    connect(&d->stackEdits, &StackEdits::edited, this, [this] {
        d->tellUsagesIfChanged();
        d->renderAfterEdit();
        d->tellFittedPhotographs();
    });
    // A new material, or a render of the stack after an edit, may change the outputs.
    connect(this, &QQStackDocument::documentChanged, this, [this] {
        d->watchStack();
        d->tellUsagesIfChanged();
    });
    connect(this, &QQStackDocument::outputsChanged, this, [this] { d->tellUsagesIfChanged(); });
    connect(&d->renderer, &Tev::MaterialUtils::MonitoringRenderer::renderStarted, this,
            [this](const Tev::Async::Task<void>& task) {
                d->startedContent = d->renderedContentOf(tempPresetRef());
                d->renderWatcher.setFuture(task.future());
                d->setComputing(!task.future().isFinished());
            });
    connect(&d->renderWatcher, &QFutureWatcher<void>::finished, this, [this] {
        d->setComputing(false);
        // A render of the current document that ended without outputs (one
        // that could not run) leaves no other document's outputs in view;
        // one cancelled for a newer request has started that one by then.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (d->computing || !d->outputsOfAnotherDocument)
                    return;
                d->outputsOfAnotherDocument = false;
                d->clearOutputs();
                emit outputsChanged();
            },
            Qt::QueuedConnection);
    });
    connect(&d->renderer, &Tev::MaterialUtils::MonitoringRenderer::renderFinished, this,
            [this](const Tev::RenderableBase::CrucSurfaceList& results, float) {
                d->outputsOfAnotherDocument = false;
                d->shownContent = d->startedContent;
                d->setSurfaces(results);
                d->setComputing(false);
                emit outputsChanged();
            });
}

QQStackDocument::~QQStackDocument()
{
    // A preparation still rendering stops in its destruction, which turns the
    // event loop: as a child it would go after the document's state, and the
    // calls the document queued for itself would run on what is left of it.
    // It goes first, and what is still queued then goes with the document.
    delete d->warmUp;
    d->warmUp = nullptr;
    QCoreApplication::removePostedEvents(this);
    d->clearOutputs();
}

AssetReference* QQStackDocument::sourceRef() const
{
    return d->sourceRef.data();
}

void QQStackDocument::setSourceRef(AssetReference* reference)
{
    if (reference == d->sourceRef.data())
        return;
    d->sourceRef = reference;
    d->renderer.setAssetRef(tempPresetRef());
    // The outputs stay until the next document's render replaces them. A
    // document that goes without another one coming in the same turn of the
    // event loop takes them along; one replaced through no document at all
    // (the session's document between two stacks, as when the stack just
    // saved opens) keeps them, where before the views showed the empty
    // material for as long as the saved stack took to render.
    if (!tempPresetRef()) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (tempPresetRef() || d->outputs->rowCount() == 0)
                    return;
                d->clearOutputs();
                emit outputsChanged();
            },
            Qt::QueuedConnection);
    } else if (d->outputs->rowCount() > 0) {
        // The stack just saved, opened as it was shown, renders what is
        // shown already: rendered again, the views would take the same
        // channels anew, and the window would wait behind their frames
        // right after the save.
        const bool sameRender = !d->computing && !d->outputsOfAnotherDocument && !d->shownContent.isEmpty()
            && d->shownContent == d->renderedContentOf(tempPresetRef());
        d->outputsOfAnotherDocument = !sameRender;
        if (sameRender && !d->renderOfNewDocumentShown) {
            d->renderOfNewDocumentShown = true;
            QMetaObject::invokeMethod(
                this, [this] { d->renderOfNewDocumentShown = false; }, Qt::QueuedConnection);
        }
    }
    emit documentChanged();
    // A document named that nobody renders is rendered for the views: a
    // window made again over the session's document would otherwise show no
    // outputs (or another document's) until the next edit. Queued, so that
    // the properties QML sets with this one (the resolution) come first, in
    // whatever order it sets them, and a render asked for meanwhile is not
    // asked for again.
    if (reference) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (tempPresetRef() && !d->computing
                    && (d->outputs->rowCount() == 0 || d->outputsOfAnotherDocument))
                    requestEvaluation();
            },
            Qt::QueuedConnection);
    }
}

AssetReference* QQStackDocument::tempPresetRef() const
{
    if (d->sourceRef)
        return d->sourceRef.data();
    return d->tempPreset ? d->tempPreset->ownReference() : nullptr;
}

QVariant QQStackDocument::undoStack() const
{
    return QVariant::fromValue(d->undoStack);
}

QVariant QQStackDocument::outputs() const
{
    return QVariant::fromValue<QObject*>(d->outputs);
}

int QQStackDocument::outputCount() const
{
    return d->outputs->rowCount();
}

QVariantList QQStackDocument::outputUsages() const
{
    QVariantList usages;
    for (const Usage& usage : d->currentUsages())
        if (d->workflow->offersChannel(usage))
            usages.append(QVariant::fromValue(usage));
    return usages;
}

Tev::RenderableBase::UserWorkflowSPtr QQStackDocument::userWorkflow() const
{
    return d->workflow;
}

void QQStackDocument::setUserWorkflow(const Tev::RenderableBase::UserWorkflowSPtr& workflow)
{
    if (!workflow || (d->workflow && *d->workflow == *workflow))
        return;
    d->workflow = workflow->copyShared();
    emit userWorkflowChanged();
    emit outputUsagesChanged();
    requestEvaluation();
}

int QQStackDocument::log2Res() const
{
    return d->log2Res;
}

void QQStackDocument::setLog2Res(int log2Res)
{
    if (log2Res == d->log2Res || log2Res < 0 || log2Res > 13)
        return;
    d->log2Res = log2Res;
    emit log2ResChanged();
    requestEvaluation();
}

bool QQStackDocument::isComputing() const
{
    return d->computing;
}

bool QQStackDocument::isExporting() const
{
    return d->exporting;
}

QString QQStackDocument::exportingName() const
{
    return d->exporting ? d->exportingName : QString();
}

void QQStackDocument::dropExport()
{
    if (!d->exporting || d->exportDropped || !d->stopExport)
        return;
    d->exportDropped = d->stopExport();
    if (d->exportDropped)
        Tev::MaterialUtils::materialUtilsLogger().info(kTag)
            << "exportImages(): the export of \"" << d->exportingName << "\" is dropped before its end.";
}

void QQStackDocument::registerQmlType()
{
    qmlRegisterType<QQStackDocument>("QQCrucivel", 1, 0, "QQStackDocument");
}

void QQStackDocument::createEmptyStack()
{
    AssetDatabaseService* service = AssetDatabaseService::instance();
    if (!service) {
        Tev::MaterialUtils::materialUtilsLogger().warning(kTag) << "createEmptyStack(): no asset database";
        return;
    }
    d->renderer.setAssetRef(nullptr);
    d->clearOutputs();
    d->undoStack->clear();

    // The stack starts as an empty tree file, of which the document edits a
    // temporary copy.
    const QUrl file = QUrl::fromLocalFile(
        d->folder.filePath(QStringLiteral("stack%1.json").arg(++d->stackCount)));
    Tev::MetaCompositing::TreeAsset* tree = nullptr;
    try {
        Tev::MetaCompositing::TreeControl::writeTree(Tev::MetaCompositing::Tree(), file);
        Tev::Assets::Asset* blank = service->createAsset(file, Tev::MetaCompositing::TreeAsset::typeName());
        tree = qobject_cast<Tev::MetaCompositing::TreeAsset*>(service->createTemporaryCopy(blank));
        if (tree)
            d->treeLock = tree->lockLoaded();
    } catch (const std::exception& error) {
        Tev::MaterialUtils::materialUtilsLogger().warning(kTag) << "createEmptyStack(): " << error.what();
        tree = nullptr;
    }
    if (!tree || !tree->tree()) {
        Tev::MaterialUtils::materialUtilsLogger().warning(kTag) << "createEmptyStack(): the stack could not be made";
        return;
    }
    Tev::SimpleAssets::RenderablePresetAsset wrapper;
    Tev::SimpleAssets::createRenderablePresetAsset(wrapper, *tree, {}, QString(),
                                                   Tev::SimpleAssets::RenderablePresetAsset::Crucivel);
    d->tempTree = tree;
    d->tempPreset = service->createTemporaryCopy(&wrapper);
    d->renderer.setAssetRef(tempPresetRef());
    emit documentChanged();
    emit outputsChanged();
}

void QQStackDocument::requestEvaluation()
{
    if (!tempPresetRef())
        return;
    if (d->renderOfNewDocumentShown && !d->computing
        && d->shownContent == d->renderedContentOf(tempPresetRef()))
        return;
    d->noteRequest();
    d->renderer.setAssetRef(tempPresetRef());
    d->renderer.setRenderParameters(d->parameters(d->log2Res));
    d->renderer.requestEvaluation(Tev::MaterialUtils::EvaluationEnums::CancelRunningComputation,
                                  Tev::MaterialUtils::DiskCacheStrategyEnums::DoNotLoadCache,
                                  Tev::MaterialUtils::DiskCacheStrategyEnums::DoNotSaveCache);
}

void QQStackDocument::prepareFirstRender()
{
    if (d->warmUp)
        return;
    d->warmUp = new FirstRenderWarmUp(this);
    connect(d->warmUp, &FirstRenderWarmUp::finished, this, [this] {
        emit firstRenderPreparedChanged();
        QVariantList surfaces;
        for (auto& entry : d->warmUp->takeChannels())
            surfaces.append(QVariant::fromValue(entry.second));
        emit firstRenderChannels(surfaces);
    });
    d->warmUp->start(d->parameters(d->log2Res));
}

void QQStackDocument::prepareFirstRenderOnceShown(QQuickWindow* window)
{
    if (!window) {
        prepareFirstRender();
        return;
    }
    // The window's render thread swaps its frames: the call is queued to this
    // document and made once. A handler in QML would be marshalled the same
    // way in every frame of the window's life, and every call still queued
    // when the window goes would stay in memory.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(
        window, &QQuickWindow::frameSwapped, this,
        [this, connection] {
            QObject::disconnect(*connection);
            prepareFirstRender();
        },
        Qt::QueuedConnection);
}

bool QQStackDocument::isFirstRenderPrepared() const
{
    return d->warmUp && d->warmUp->isFinished();
}

QStringList QQStackDocument::readableFiles(const QStringList& urls) const
{
    QStringList kept;
    for (const QString& text : urls)
        if (isReadableFile(text))
            kept << text;
    return kept;
}

QString QQStackDocument::importRefusal(const QString& url) const
{
    return refusalOf(url);
}

int QQStackDocument::judgeImports(const QStringList& urls)
{
    const int request = ++d->importJudgements;
    // What an earlier import judged and its layers did not read is of no use.
    Tev::SimpleAssets::DecodedPhotographs::instance().clear();
    // One photograph decoded at a time, and kept for its layer's first read
    // within the hand-over's bound: a user's dozen photographs would
    // otherwise be in memory at once.
    const QFuture<ImportJudgement> judged = QtConcurrent::run([urls] {
        ImportJudgement judgement;
        for (const QString& url : urls) {
            const QString path = localFolder(url);
            const QString refused = refusalOf(url);
            if (!refused.isEmpty()) {
                judgement.refused << refused;
                continue;
            }
            QString reason;
            if (!isArchiveName(path)) {
                const Tev::Surfaces::SurfaceSPtr pixels =
                    Tev::Image::Codec::SurfaceCodecManager::instance().load(path, &reason);
                if (pixels && pixels->hasPixels()) {
                    reason.clear();
                    judgement.photographs.append(JudgedSides::of(path, *pixels));
                    Tev::SimpleAssets::DecodedPhotographs::instance().keep(path, pixels);
                }
                else if (reason.isEmpty())
                    reason = QQStackDocument::tr("the file holds no pixels");
            }
            if (reason.isEmpty()) {
                judgement.kept << url;
                continue;
            }
            const QString refusal = QQStackDocument::tr("The photograph \"%1\" could not be read: %2.")
                                        .arg(QFileInfo(path).fileName(), reason);
            Tev::MaterialUtils::materialUtilsLogger().warning(kTag) << "judgeImports(): " << refusal;
            judgement.refused << refusal;
        }
        return judgement;
    });
    auto* watcher = new QFutureWatcher<ImportJudgement>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, request] {
        watcher->deleteLater();
        const ImportJudgement result = watcher->future().result();
        // Before the layers of the photographs are made, which tell the note.
        for (const JudgedSides::Judged& photograph : result.photographs)
            d->judgedSides.keep(photograph);
        emit importsJudged(request, result.kept, result.refused);
    });
    watcher->setFuture(judged);
    return request;
}

AssetReference* QQStackDocument::defaultWorkflowRef() const
{
    // The workflow module keeps that reference: QML must not collect it.
    AssetReference* reference = Tev::RenderableBase::WorkflowControl::defaultWorkflowReference();
    if (reference)
        QQmlEngine::setObjectOwnership(reference, QQmlEngine::CppOwnership);
    return reference;
}

void QQStackDocument::undo()
{
    d->undoStack->undo();
}

void QQStackDocument::redo()
{
    d->undoStack->redo();
}

void QQStackDocument::exportImages(const QString& folder, const QString& name, const QString& format, int log2Res,
                                   const QVariantList& channels, bool createSubfolder, AssetReference* exportFilter,
                                   QObject* exportController)
{
    const auto refuse = [this](const QString& message) {
        Tev::MaterialUtils::materialUtilsLogger().warning(kTag) << "exportImages(): " << message;
        emit exportFinished(false, {}, message);
    };
    if (d->exporting)
        return refuse(tr("An export is already running."));
    AssetDatabaseService* service = AssetDatabaseService::instance();
    auto* asset = service && tempPresetRef()
                      ? qobject_cast<Tev::RenderableBase::RenderableAsset*>(service->getAsset(tempPresetRef()))
                      : nullptr;
    if (!asset || !asset->getIODesc())
        return refuse(tr("There is no material to export."));
    // A photograph that cannot be read gives its layer black maps: files of
    // them would pass for the material.
    const QString unread = unreadPhotographOf(*asset);
    if (!unread.isEmpty())
        return refuse(unread);
    if (name.trimmed().isEmpty() || name.contains(QLatin1Char('/')))
        return refuse(tr("The export name \"%1\" is not a file name.").arg(name));
    const QString path = localFolder(folder);
    const QFileInfo info(path);
    if (path.trimmed().isEmpty())
        return refuse(tr("No export folder is chosen."));
    if (!info.isDir())
        return refuse(tr("The export folder \"%1\" does not exist.").arg(path));
    // A folder another user can change gets no file: they could swap what
    // the export writes for links to any file of the user's.
    const QString unsafe = Tev::CrucBase::unsafeFolderReason(path);
    if (!unsafe.isEmpty())
        return refuse(unsafe);
    {
        // Permissions alone do not tell (a read-only volume, an administrator).
        // The probe is made exclusively under a name of its own, never
        // through something planted at a known name.
        QTemporaryFile probe(QDir(path).filePath(QStringLiteral(".export-probe-XXXXXX")));
        if (!probe.open())
            return refuse(tr("The export folder \"%1\" cannot be written.").arg(path));
    }
    // A material that makes no channel (an empty stack) has nothing to
    // export, whatever a preset would make of it.
    const Usages made = outputUsagesOf(*asset->getIODesc());
    if (made.isEmpty())
        return refuse(tr("The material makes no channel to export."));
    // Through a preset the files are the preset's channels (made from the
    // material's), not the material's own; only the panel's queue renders
    // presets.
    auto* item = qobject_cast<QQExportController*>(exportController);
    const Usages produced = exportFilter && item ? presetUsagesOf(exportFilter) : made;
    const Usages requested = channels.isEmpty() ? d->workflow->selectOutputUsages(*asset->getIODesc())
                                                : Tev::MaterialUtils::channelsOf(channels);
    const Usages written = producedChannels(requested, produced);
    if (written.isEmpty())
        return refuse(tr("No channel of the material is chosen for the export."));

    d->exported = asset;
    if (item)
        return queueExport(*item, *asset, path, name, format.toLower(), log2Res, written, createSubfolder,
                           exportFilter);

    const QString target = createSubfolder ? QDir(path).filePath(name) : path;
    if (!QDir().mkpath(target))
        return refuse(tr("The export folder \"%1\" cannot be written.").arg(target));
    Tev::MaterialUtils::ExportParameters options;
    options.evaluationParams = d->parameters(log2Res);
    options.fileExtension = format.toLower();
    options.channels = written;
    options.written = std::make_shared<Tev::MaterialUtils::WrittenFiles>();
    const Tev::Async::AsyncOperation<Tev::MaterialUtils::BitmapExportResults> operation =
        Tev::MaterialUtils::exportBitmaps(asset->ownReference(), options, target, name);
    d->exportingName = name;
    d->stopExport = [state = operation.controller()] {
        state->cancel();
        return true;
    };
    d->exporting = true;
    emit isExportingChanged();

    auto* watcher = new QFutureWatcher<Tev::MaterialUtils::BitmapExportResults>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, record = options.written] {
        watcher->deleteLater();
        const QFuture<Tev::MaterialUtils::BitmapExportResults> future = watcher->future();
        const bool done = !future.isCanceled() && future.resultCount() > 0 && future.result().success;
        QStringList files = record->files();
        QString error;
        if (!done && !d->exportDropped) {
            // A failed export leaves nothing of itself behind: the files it
            // wrote, never another one found at their names.
            removeOwnFiles(files);
            files.clear();
            if (future.resultCount() > 0 && !future.result().failures.isEmpty())
                error = Tev::MaterialUtils::failureSummary(future.result());
        }
        finishExport(done, files, error);
    });
    watcher->setFuture(operation.future());
}

void QQStackDocument::queueExport(QQExportController& item, Tev::RenderableBase::RenderableAsset& asset,
                                  const QString& folder, const QString& name, const QString& extension, int log2Res,
                                  const Usages& channels, bool createSubfolder, AssetReference* exportFilter)
{
    Tev::MaterialUtils::ExportController* queue = item.exportController();
    QVariantList requested;
    for (const Usage& channel : channels)
        requested.append(QVariant::fromValue(channel));
    d->exportingName = name;
    d->stopExport = [queue = QPointer<Tev::MaterialUtils::ExportController>(queue)] {
        return queue && queue->dropRunningExport();
    };
    d->exporting = true;
    emit isExportingChanged();
    auto connection = std::make_shared<QMetaObject::Connection>();
    auto gone = std::make_shared<QMetaObject::Connection>();
    const auto finished = [this, queue, channels, connection, gone](
                              Tev::MaterialUtils::ExportController::JobId job,
                              Tev::MaterialUtils::ExportController::TaskEventType event) {
        if (job != d->exportJob || event != Tev::MaterialUtils::ExportController::TaskEventType::Finished)
            return;
        QObject::disconnect(*connection);
        QObject::disconnect(*gone);
        d->exportJob = 0;
        // The export's files are those its task recorded as it put each in
        // place: a file found at one of their names is not one of them.
        const Tev::MaterialUtils::ExportTaskData* task = nullptr;
        for (const Tev::MaterialUtils::ExportTaskData* queued : queue->tasks()->tasks)
            if (queued->id.value() == job)
                task = queued;
        const QStringList files =
            task && task->exportParameters.written ? task->exportParameters.written->files() : QStringList();
        const QString error = task ? task->error : QString();
        finishExport(files.size() == channels.size() && error.isEmpty(), files, error);
    };
    *connection = connect(queue, &Tev::MaterialUtils::ExportController::taskStateChanged, this, finished);
    // A queue that goes away with its panel ends the export it held.
    *gone = connect(queue, &QObject::destroyed, this, [this, connection, gone] {
        QObject::disconnect(*connection);
        QObject::disconnect(*gone);
        if (d->exportJob == 0)
            return;
        d->exportJob = 0;
        finishExport(false, {});
    });
    d->exportJob = queue->addExportRenderableAssetTask(&asset, log2Res, requested, name, QUrl::fromLocalFile(folder),
                                                       createSubfolder, extension, exportFilter,
                                                       item.userWorkflow() ? item.userWorkflow() : d->workflow);
    if (d->exportJob == 0) {
        QObject::disconnect(*connection);
        QObject::disconnect(*gone);
        finishExport(false, {});
    }
}

void QQStackDocument::finishExport(bool success, const QStringList& files, const QString& error)
{
    d->exporting = false;
    d->stopExport = nullptr;
    if (std::exchange(d->exportDropped, false)) {
        // What it wrote before its stop is no export of the material.
        removeOwnFiles(files);
        d->exported.clear();
        emit isExportingChanged();
        emit exportFinished(false, {}, tr("The export was dropped."));
        return;
    }
    emit isExportingChanged();
    // Said whether the export failed or not: it is why its files are wrong.
    const QString unread = d->exported ? unreadPhotographOf(*d->exported) : QString();
    d->exported.clear();
    if (!unread.isEmpty()) {
        // Its layer's maps were written black and would pass for the material.
        removeOwnFiles(files);
        Tev::MaterialUtils::materialUtilsLogger().warning(kTag) << "exportImages(): " << unread;
        emit exportFinished(false, {}, unread);
        return;
    }
    if (!success) {
        Tev::MaterialUtils::materialUtilsLogger().warning(kTag)
            << "exportImages(): the export failed" << (error.isEmpty() ? QString() : QStringLiteral(": ") + error);
        emit exportFinished(false, files, error.isEmpty() ? tr("The export failed.")
                                                          : tr("The export failed: %1").arg(error));
        return;
    }
    Tev::MaterialUtils::materialUtilsLogger().info(kTag)
        << "exportImages(): " << files.size() << " file(s) exported: " << files.join(QStringLiteral(", "));
    emit exportFinished(true, files, tr("%n file(s) exported.", nullptr, files.size()));
}

} // namespace Tev::CrucGUI
