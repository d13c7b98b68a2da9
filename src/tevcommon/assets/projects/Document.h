// One document of a project's session: the asset being edited (a layer
// stack, a graph material or a renderable preset), the collection it was
// opened from, the undo stack of its edits, the load lock that keeps the asset
// loaded while it is open, and, for an "Unsaved material", the ownership of a
// temporary asset that goes with the document. Main thread only.
#pragma once

#include "assets/AssetReference.h"
#include "assets/LoadLocker.h"

#include "data/objects/Field.h"
#include "data/objects/SerializableData.h"

#include <QUndoStack>

#include <memory>

namespace Tev::CrucProject {

class Document : public Tev::Data::SerializableData {
    Q_OBJECT
public:
    static constexpr int ClassVersion = 100;

    explicit Document(QObject* parent = nullptr);
    ~Document() override;

    // Forgets the edited asset (deleting it when the document made it) and
    // empties the undo history.
    void clear();
    // Makes a new empty layer stack named "Unsaved material" and opens it here.
    void createUnsavedMaterial();

    const std::shared_ptr<QUndoStack>& undoStack() const { return m_undoStack; }
    bool ownsAsset() const { return m_ownsAsset; }
    const Tev::Assets::LoadLocker& loadLocker() const { return m_loadLocker; }

    // For DocumentControl::open: each open gets a new number, and the lock of
    // a load is kept only while no later open has replaced it.
    int beginOpen() { return ++m_openNumber; }
    void storeLoadLock(const Tev::Assets::LoadLocker& lock, int openNumber);

    Tev::Data::Field<Tev::Assets::AssetReference*> assetRef;
    Tev::Data::Field<Tev::Assets::AssetReference*> collectionRef;

private:
    std::shared_ptr<QUndoStack> m_undoStack;
    bool m_ownsAsset = false;
    Tev::Assets::LoadLocker m_loadLocker;
    int m_openNumber = 0;
};

} // namespace Tev::CrucProject
