// One lab's document in front of QML: the document's asset and collection,
// its undo stack, and a temporary preset asset over the document's asset (for
// a layer stack, over a temporary copy of the stack) that the tweak panel
// edits and the viewport renders without touching the library's asset. It
// can save the current tweaks as a preset in a collection and offers a name
// for export. Main thread only.
#pragma once

#include "assets/projects/Document.h"

#include "data/listeners/DataListener.h"

#include <QString>
#include <QVariant>

#include <memory>

namespace Tev::Assets {
class AssetReference;
}

namespace Tev::CrucProject {

class DocumentViewPrivate;

class DocumentView : public Tev::Data::DataListener<Document> {
    Q_OBJECT
    Q_PROPERTY(Tev::Assets::AssetReference* assetRef READ assetRef NOTIFY assetRefChanged)
    Q_PROPERTY(Tev::Assets::AssetReference* collectionRef READ collectionRef NOTIFY collectionRefChanged)
    Q_PROPERTY(Tev::Assets::AssetReference* tweakedAssetTmpRef READ tweakedAssetTmpRef NOTIFY
                   tweakedAssetTmpRefChanged)
    Q_PROPERTY(bool isStack READ isStack NOTIFY isStackChanged)
    Q_PROPERTY(QVariant undoStack READ undoStack CONSTANT)
    Q_PROPERTY(QString exportName READ exportName WRITE setExportName NOTIFY exportNameChanged)
    // Why the document's stack could not be opened, in words for the window
    // (its document lists more stages, or nests them deeper, than a stack may
    // hold); empty when it opened.
    Q_PROPERTY(QString openRefusal READ openRefusal NOTIFY openRefusalChanged)
public:
    explicit DocumentView(QObject* parent = nullptr);
    // Deletes the temporary tweaked asset and the stack copy it wraps.
    ~DocumentView() override;

    Tev::Assets::AssetReference* assetRef() const;
    Tev::Assets::AssetReference* collectionRef() const;
    Tev::Assets::AssetReference* tweakedAssetTmpRef() const;
    bool isStack() const;
    // A QSharedPointer<QUndoStack> over the document's undo stack; a null
    // pointer without a document.
    QVariant undoStack() const;
    QString exportName() const;
    void setExportName(const QString& name);
    QString openRefusal() const;

    // The current tweaks as a preset asset of the collection; null when
    // nothing was saved.
    Q_INVOKABLE Tev::Assets::AssetReference* savePreset(const QString& name, const QString& description,
                                                        Tev::Assets::AssetReference* collectionRef);

    // Rebuilds the tweaked asset from the current document.
    void createTmpTweakedAsset();

    void onDataChanged(const Tev::Data::FieldEvent& event) override;
    void onDocumentChanged(const Tev::Data::FieldEvent& event);

signals:
    void assetRefChanged();
    void collectionRefChanged();
    void tweakedAssetTmpRefChanged();
    void isStackChanged();
    void exportNameChanged();
    void openRefusalChanged();

private:
    std::unique_ptr<DocumentViewPrivate> d;
};

} // namespace Tev::CrucProject
