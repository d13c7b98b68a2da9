// The document shown in the views: the session's temporary preset when one is
// given, else an empty layer stack made on request (a temporary tree wrapped
// in a temporary preset, what the layer panel edits); rendered for the
// viewports whenever the stack asks for an evaluation, and exported as one
// image file per chosen channel among those the material produces, through
// the export queue of the panel when one is given. Main thread only.
#pragma once

#include "renderablebase/RenderParameters.h"
#include "renderablebase/Usage.h"

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QUndoStack>
#include <QVariant>
#include <QVariantList>

#include <memory>

class QQuickWindow;

namespace Tev::Assets {
class AssetReference;
}

namespace Tev::RenderableBase {
class RenderableAsset;
}

namespace Tev::CrucGUI {

class QQExportController;
class QQStackDocumentPrivate;

class QQStackDocument : public QObject {
    Q_OBJECT
    Q_PROPERTY(Tev::Assets::AssetReference* sourceRef READ sourceRef WRITE setSourceRef NOTIFY documentChanged)
    Q_PROPERTY(Tev::Assets::AssetReference* tempPresetRef READ tempPresetRef NOTIFY documentChanged)
    Q_PROPERTY(QVariant undoStack READ undoStack CONSTANT)
    Q_PROPERTY(QVariant outputs READ outputs NOTIFY outputsChanged)
    Q_PROPERTY(int outputCount READ outputCount NOTIFY outputsChanged)
    // Every usage of every output of the material that its workflow offers
    // (a QVariant of the usage type each), in output order: the channels it
    // can export.
    Q_PROPERTY(QVariantList outputUsages READ outputUsages NOTIFY outputUsagesChanged)
    // The workflow the document renders and exports with: the project's,
    // whose channels the stack then makes; the built-in metallic/roughness
    // one until a project gives its own. A null workflow changes nothing.
    Q_PROPERTY(Tev::RenderableBase::UserWorkflowSPtr userWorkflow READ userWorkflow WRITE setUserWorkflow
                   NOTIFY userWorkflowChanged)
    Q_PROPERTY(int log2Res READ log2Res WRITE setLog2Res NOTIFY log2ResChanged)
    Q_PROPERTY(bool isComputing READ isComputing NOTIFY isComputingChanged)
    Q_PROPERTY(bool isExporting READ isExporting NOTIFY isExportingChanged)
    // The name of the running export's files, empty while none runs.
    Q_PROPERTY(QString exportingName READ exportingName NOTIFY isExportingChanged)
    // The render prepareFirstRender started has ended.
    Q_PROPERTY(bool firstRenderPrepared READ isFirstRenderPrepared NOTIFY firstRenderPreparedChanged)
public:
    explicit QQStackDocument(QObject* parent = nullptr);
    ~QQStackDocument() override;

    static void registerQmlType();

    // A temporary reference made elsewhere (the session's document) to show
    // and export in place of a stack of the document's own; null for none.
    Tev::Assets::AssetReference* sourceRef() const;
    void setSourceRef(Tev::Assets::AssetReference* reference);
    // The reference shown: the source when set, else the own stack's preset.
    Tev::Assets::AssetReference* tempPresetRef() const;
    QVariant undoStack() const;
    QVariant outputs() const;
    int outputCount() const;
    QVariantList outputUsages() const;
    Tev::RenderableBase::UserWorkflowSPtr userWorkflow() const;
    void setUserWorkflow(const Tev::RenderableBase::UserWorkflowSPtr& workflow);
    int log2Res() const;
    void setLog2Res(int log2Res);
    bool isComputing() const;
    bool isExporting() const;
    QString exportingName() const;
    bool isFirstRenderPrepared() const;

    // Drops the current stack and its outputs and starts an empty one.
    Q_INVOKABLE void createEmptyStack();
    // Renders the stack again, cancelling a render in progress.
    Q_INVOKABLE void requestEvaluation();
    // Renders once, at the document's resolution and workflow, the stack a
    // first photograph makes, shown nowhere: the engine's programs and the
    // software rasteriser's shader variants are built before the first
    // import, which otherwise waits for them (firstRenderChannels hands its
    // channels to the views). For the program once its window shows; later
    // calls do nothing.
    Q_INVOKABLE void prepareFirstRender();
    // prepareFirstRender once the window has put its first frame on screen.
    Q_INVOKABLE void prepareFirstRenderOnceShown(QQuickWindow* window);
    // The files of the list (paths or file URLs) that can be imported: cooked
    // archives, and images whose content is one (whatever their name says);
    // folders, missing, unreadable and other files are left out.
    Q_INVOKABLE QStringList readableFiles(const QStringList& urls) const;
    // Why the file (a path or a file URL) cannot be imported, in words for
    // the window, or an empty text when it can. A photograph the image
    // readers refuse from its header (its format, or more pixels declared
    // than it holds or memory allows) is refused here with their reason,
    // before any layer is made; its pixels are not decoded here (that is the
    // layer's, off the GUI thread) and nothing of it is kept.
    Q_INVOKABLE QString importRefusal(const QString& url) const;
    // Judges the files of the list (paths or file URLs) as importRefusal
    // does and decodes the photographs that pass, off the GUI thread, one
    // at a time (a header check may take long too), and hands those that
    // read to their layers' first reads (DecodedPhotographs): some readers
    // refuse a file only while decoding it (a block-compressed DDS, a PSD in
    // Lab colour, a size known once decoded), and a layer of such a file
    // would render black with no word in the window. Cooked archives are
    // kept as they are. importsJudged tells the returned request's end.
    Q_INVOKABLE int judgeImports(const QStringList& urls);
    // The workflow new projects take.
    Q_INVOKABLE Tev::Assets::AssetReference* defaultWorkflowRef() const;
    Q_INVOKABLE void undo();
    Q_INVOKABLE void redo();
    // Writes "<name>_<usage>.<format>" into the folder (a local path or a
    // file URL; its subfolder "<name>" with `createSubfolder`) at 2^log2Res
    // pixels, for the `channels` (usages or names) that the material
    // produces; without channels, those of its outputs the workflow selects.
    // With an export controller item (a QQExportController) the export is a
    // task of its queue, through the export filter when one is given.
    // Refused, with `exportFinished` false and a message, without a stack,
    // during another export, for an empty name, a folder that cannot be
    // written or no channel to write; nothing is written then.
    Q_INVOKABLE void exportImages(const QString& folder, const QString& name, const QString& format, int log2Res,
                                  const QVariantList& channels = QVariantList(), bool createSubfolder = false,
                                  Tev::Assets::AssetReference* exportFilter = nullptr,
                                  QObject* exportController = nullptr);
    // Stops the running export before its end, as the program quits: what
    // it wrote is removed and it is told as dropped, not as failed; its end
    // comes as for any export (exportFinished, isExportingChanged).
    Q_INVOKABLE void dropExport();

signals:
    void documentChanged();
    void outputsChanged();
    void outputUsagesChanged();
    void userWorkflowChanged();
    void log2ResChanged();
    void isComputingChanged();
    void isExportingChanged();
    void firstRenderPreparedChanged();
    // Once, when the prepared render ends: the surfaces of its channels, for
    // the views whose stand-ins take their forms; the document keeps none.
    void firstRenderChannels(const QVariantList& surfaces);
    void exportFinished(bool success, const QStringList& files, const QString& message);
    // Photographs that an edit brought into the stack were fitted to its
    // square material, in words for the window: their sides as judgeImports
    // decoded them, as their layers read them.
    void photographFitted(const QString& note);
    // The files of the judgeImports request that read, and why each other
    // could not be read (in importRefusal's words), in the list's order.
    void importsJudged(int request, const QStringList& kept, const QStringList& refusals);

private:
    void queueExport(QQExportController& item, Tev::RenderableBase::RenderableAsset& asset, const QString& folder,
                     const QString& name, const QString& extension, int log2Res,
                     const QVector<Tev::RenderableBase::Usage>& channels, bool createSubfolder,
                     Tev::Assets::AssetReference* exportFilter);
    // A failure says why when the queue told it.
    void finishExport(bool success, const QStringList& files, const QString& error = QString());

    std::unique_ptr<QQStackDocumentPrivate> d;
};

} // namespace Tev::CrucGUI
