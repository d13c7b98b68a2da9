// Turns the temporary layer stack the user edits into a persistent stack
// asset of a collection. Images that live only in memory (image tweaks whose
// image asset is temporary or has unsaved changes, held on the GPU) are read
// back, written as ".tif" files of "createdMaterials" and turned into image
// assets, so that the saved stack refers to files on disk. The save works on
// a copy of the tree; the read-back runs off the main thread and the rest on
// the main thread. One save at a time. Main thread only.
#pragma once

#include "core/async/AsyncOperation.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <memory>

namespace Tev::Assets {
class AssetReference;
}

namespace Tev::MetaCompositing {

class TreeSaver : public QObject {
    Q_OBJECT
public:
    explicit TreeSaver(QObject* parent = nullptr);
    // Waits, pumping events, for a save in flight.
    ~TreeSaver() override;

    // Saves the stack behind `tempPresetRef` (a temporary preset over a
    // temporary stack) as `treeName` into the collection; returns once the
    // read-back of the images has started, after the save before it ended.
    // With `fileUrl` the stack is written there, over the file it finds.
    // `openStack`: the user's saved stack the layers were opened from, which
    // the same layers saved under another name rename.
    void save(const Tev::Assets::AssetReference* tempPresetRef, const QString& treeName,
              Tev::Assets::AssetReference* collectionRef, bool overwriteTreeIfExists, const QUrl& fileUrl = QUrl(),
              const Tev::Assets::AssetReference* openStack = nullptr);
    void waitForPendingSave();

    // The stack asset of the last completed save; null after a failed one.
    Tev::Assets::AssetReference* savedTreeRef() const { return m_savedTreeRef; }
    void clearSavedTreeRef() { m_savedTreeRef = nullptr; }

signals:
    // At the end of each save, refused ones included: the saved stack (null
    // when nothing was written) and the collection, both AssetReference
    // pointers, and for a refused save why, in words for the user (empty
    // when there is nothing to say beyond the refusal).
    void treeSaved(const QVariant& treeAssetRef, const QVariant& collectionAssetRef, const QString& failure);
    // Before treeSaved, when the save gives a stack the library holds under
    // another name: a stack renamed since it was saved under this name with
    // these very layers, which the library keeps as one stack.
    void layersAlreadySaved(const QString& savedName);

private:
    struct Job;
    void finish(Job& job);
    void reportRefusal(Tev::Assets::AssetReference* collectionRef, const QString& failure = QString());

    Tev::Assets::AssetReference* m_savedTreeRef = nullptr;
    std::unique_ptr<Tev::Async::AsyncOperation<void>> m_pendingSave;
};

} // namespace Tev::MetaCompositing
