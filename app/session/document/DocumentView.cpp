/*
 * Follows a Document and keeps a separate preset asset, the tweaked asset, on which edits can be
 * made without touching the asset the document names. A change of the document's assetRef arrives
 * in onDocumentChanged(), which drops the old tweaked asset, builds a new one and signals each
 * property that depends on it. savePreset() goes the other way and turns the current tweaks into a
 * preset in a collection. The state lives in DocumentViewPrivate, while the assets themselves are
 * created and deleted through the asset database.
 */
#include "session/document/DocumentView.h"

#include "metacompositing/asset/TreeAsset.h"
#include "metacompositing/tree/Tree.h"

#include "simpleassets/RenderablePresetAsset.h"

#include "renderablebase/presets/RenderablePreset.h"

#include "assets/AssetsLogger.h"

#include "assets/Asset.h"
#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"
#include "assets/LoadLocker.h"
#include "assets/MetaData.h"
#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"

#include "data/objects/FieldEvent.h"

#include "core/ScopedCallback.h"

#include <QSharedPointer>
#include <QUndoStack>

#include <exception>

namespace Tev::CrucProject {

using Tev::Assets::Asset;
using Tev::Assets::AssetReference;
using Tev::SimpleAssets::RenderablePresetAsset;

namespace {

const char* const kTag = "DocumentView";
const QString kUnsavedMaterial = QStringLiteral("Unsaved material");

Tev::Assets::AssetDatabaseService* database()
{
    return Tev::Assets::AssetDatabaseService::instance();
}

// Accepts a null reference and a missing database, so callers can chain lookups and test only the
// final result.
Asset* assetOf(const AssetReference* reference)
{
    return reference && database() ? database()->getAsset(reference) : nullptr;
}

// Follows a preset asset to the asset it wraps, not to the preset itself. A null at any step gives
// null.
const AssetReference* renderableRefOf(const RenderablePresetAsset* presetAsset)
{
    const Tev::RenderableBase::RenderablePreset* preset = presetAsset ? presetAsset->preset.value() : nullptr;
    return preset ? preset->assetRef.value() : nullptr;
}

bool isTemporary(const AssetReference* reference)
{
    return reference && reference->scope() == AssetReference::Scope::Temporary;
}

} // namespace

// Holds the view's state and owns the tweaked asset, together with the temporary copy it may wrap.
class DocumentViewPrivate : public QObject {
public:
    explicit DocumentViewPrivate(DocumentView* view)
        : view(view)
    {
    }
    // Ensures that neither the tweaked asset nor its temporary copy outlives the view.
    ~DocumentViewPrivate() override { dropTweakedAsset(); }

    // Deletes the tweaked asset and, when it wraps one, the temporary copy.
    void dropTweakedAsset()
    {
        if (!tweakedAsset)
            return;
        // The reference belongs to the tweaked asset's preset, so the wrapped copy has to be found
        // and deleted before the tweaked asset goes. Only a temporary one is deleted; a lasting
        // asset belongs to the library and stays.
        const AssetReference* renderable = renderableRefOf(tweakedAsset);
        if (isTemporary(renderable))
            if (Asset* copy = assetOf(renderable))
                database()->deleteAsset(copy);
        if (database())
            database()->deleteAsset(tweakedAsset);
        else {
            // A plain delete skips the deferred delete that ends its loads first.
            tweakedAsset->stopBackgroundWork();
            delete tweakedAsset;
        }
        tweakedAsset = nullptr;
    }

    QString exportName;
    // Why the current document's stack could not be opened; empty when there is nothing to report.
    QString openRefusal;
    DocumentView* view;
    // Null when there is no document or its asset could not be wrapped, so each use needs a test.
    RenderablePresetAsset* tweakedAsset = nullptr;
    // The QML form of the document's undo stack, made once per stack.
    mutable std::shared_ptr<QUndoStack> wrappedStack;
    // Set together with wrappedStack, and mutable because the const getter undoStack() fills both
    // on demand.
    mutable QSharedPointer<QUndoStack> sharedStack;
};

DocumentView::DocumentView(QObject* parent)
    : Tev::Data::DataListener<Document>(parent)
    , d(std::make_unique<DocumentViewPrivate>(this))
{
}

DocumentView::~DocumentView() = default;

AssetReference* DocumentView::assetRef() const
{
    return data() ? data()->assetRef.value() : nullptr;
}

AssetReference* DocumentView::collectionRef() const
{
    return data() ? data()->collectionRef.value() : nullptr;
}

AssetReference* DocumentView::tweakedAssetTmpRef() const
{
    return d->tweakedAsset ? d->tweakedAsset->ownReference() : nullptr;
}

// Looks at what the tweaked asset wraps. A document on a tree wraps a temporary copy and gives
// true; so does a preset whose source is a TreeAsset. A preset over another lasting asset gives
// false.
bool DocumentView::isStack() const
{
    if (!d->tweakedAsset)
        return false;
    Asset* renderable = assetOf(renderableRefOf(d->tweakedAsset));
    if (!renderable)
        return false;
    return isTemporary(renderable->ownReference()) || qobject_cast<Tev::MetaCompositing::TreeAsset*>(renderable);
}

QVariant DocumentView::undoStack() const
{
    const Document* document = data();
    const std::shared_ptr<QUndoStack> stack = document ? document->undoStack() : std::shared_ptr<QUndoStack>();
    // Rebuilt only when the document has a different stack, so repeated calls share one
    // QSharedPointer. wrappedStack also holds a share, so the last stack returned lives on until a
    // later call sees another one or the view is destroyed.
    if (stack != d->wrappedStack) {
        d->wrappedStack = stack;
        // The QML handle keeps the document's stack alive as long as it is held.
        d->sharedStack = stack ? QSharedPointer<QUndoStack>(stack.get(), [keep = stack](QUndoStack*) mutable {
            keep.reset();
        })
                               : QSharedPointer<QUndoStack>();
    }
    // Without a stack the variant holds a null QSharedPointer; it is not an invalid variant.
    return QVariant::fromValue(d->sharedStack);
}

QString DocumentView::exportName() const
{
    return d->exportName;
}

void DocumentView::setExportName(const QString& name)
{
    if (name == d->exportName)
        return;
    d->exportName = name;
    emit exportNameChanged();
}

QString DocumentView::openRefusal() const
{
    return d->openRefusal;
}

void DocumentView::onDataChanged(const Tev::Data::FieldEvent& event)
{
    onDocumentChanged(event);
}

// Acts on change types 0 and 2 only. An empty field name stands for the whole document and runs
// both blocks, while "collectionRef" alone leaves the tweaked asset and its edits untouched.
void DocumentView::onDocumentChanged(const Tev::Data::FieldEvent& event)
{
    if (event.changeType != 0 && event.changeType != 2)
        return;
    const bool everyField = event.fieldName.isEmpty();
    if (everyField || event.fieldName == QLatin1String("collectionRef"))
        emit collectionRefChanged();
    if (everyField || event.fieldName == QLatin1String("assetRef")) {
        emit assetRefChanged();
        // Comes before isStackChanged because isStack() reads the tweaked asset. A directly
        // connected receiver of assetRefChanged still sees the previous one.
        createTmpTweakedAsset();
        emit isStackChanged();
        // Stays the export name when the document's reference leads to no asset.
        QString candidate = kUnsavedMaterial;
        if (Asset* asset = assetOf(assetRef()))
            candidate = asset->name.value();
        setExportName(candidate);
    }
}

// Replaces the tweaked asset with one for the document's current asset. The old one goes first in
// every case, so each early return leaves the view without one; the two scoped callbacks then send
// the signals that are still due.
void DocumentView::createTmpTweakedAsset()
{
    // Read before the drop, which resets the pointer.
    const bool hadTweakedAsset = d->tweakedAsset != nullptr;
    d->dropTweakedAsset();
    // Declared before the callbacks because announceRefusal uses it by reference as the scope
    // ends. The callbacks run in reverse order, so the drop is announced before the refusal.
    QString refusal;
    // Told once the tweaked asset is made, so that the window has the
    // document it speaks of.
    Tev::Core::ScopedCallback announceRefusal([this, &refusal] {
        // Also clears an old message: after a refused stack, a document that opens well leaves the
        // text empty, which differs and is signalled.
        if (refusal == d->openRefusal)
            return;
        d->openRefusal = refusal;
        emit openRefusalChanged();
    });
    // Holders of the dropped reference learn that it is gone even when no
    // new one follows.
    Tev::Core::ScopedCallback announceDrop([this, hadTweakedAsset] {
        // Silent when a new asset was made, since the end of the function has already sent the
        // signal.
        if (hadTweakedAsset && !d->tweakedAsset)
            emit tweakedAssetTmpRefChanged();
    });
    Document* document = data();
    if (!document) {
        Tev::Assets::assetsLogger().error(kTag)
            << "Tev::CrucProject::DocumentView::createTmpTweakedAsset(): Listened data is null... this may happen "
               "when application exits";
        return;
    }
    const AssetReference* reference = document->assetRef.value();
    if (!reference)
        return;
    // Null both when the reference leads to no asset and when the asset is of another kind, so the
    // warning below covers both.
    auto* asset = qobject_cast<Tev::RenderableBase::RenderableAsset*>(assetOf(reference));
    if (!asset) {
        Tev::Assets::assetsLogger().warning(kTag)
            << "Tev::CrucProject::DocumentView::createTmpTweakedAsset(): The asset is not renderable: "
            << reference->toString();
        return;
    }
    auto* tweaked =
        qobject_cast<RenderablePresetAsset*>(database()->createAsset(QByteArray(), RenderablePresetAsset::typeName()));
    if (!tweaked)
        return;
    // Kept outside the try block so that the handler can delete the copy if a later step throws.
    Asset* stackCopy = nullptr;
    try {
        if (auto* presetAsset = qobject_cast<RenderablePresetAsset*>(asset)) {
            // The preset's own source and values, so that edits never reach the preset.
            Asset* source = assetOf(renderableRefOf(presetAsset));
            // Throwing hands this case to the handler below, which logs the reason and deletes the
            // blank preset.
            if (!source)
                throw std::runtime_error("the preset names no asset: "
                                         + Tev::Assets::assetReferenceToStdString(renderableRefOf(presetAsset)));
            Tev::SimpleAssets::createRenderablePresetAsset(*tweaked, *source, presetAsset->preset.value()->tweaks.values(),
                                                           QString(), RenderablePresetAsset::Crucivel);
        } else {
            Asset* renderable = asset;
            // A tree is copied, so changes to the stack stay in the copy. Other assets are wrapped
            // directly, since their edits are held as tweaks in the preset.
            if (asset->assetTypeName() == Tev::MetaCompositing::TreeAsset::typeName()) {
                auto* copy = qobject_cast<Tev::MetaCompositing::TreeAsset*>(
                    database()->createAsset(QByteArray(), Tev::MetaCompositing::TreeAsset::typeName()));
                stackCopy = copy;
                // Taken before the tree is first read and held until the copy is filled, because
                // tree() returns a pointer into the original.
                const Tev::Assets::LoadLocker lock = asset->lockLoaded();
                const auto* original = static_cast<Tev::MetaCompositing::TreeAsset*>(asset);
                const Tev::MetaCompositing::Tree empty;
                // An original without a tree gives an empty stack, so the view still has something
                // to edit. The user is told only if the asset also states why it did not load.
                copy->initTreeAsset(asset->name.value(), original->tree() ? *original->tree() : empty);
                if (!original->tree() && !original->loadRefusal().isEmpty()) {
                    refusal = tr("The stack \"%1\" could not be opened: %2")
                                  .arg(asset->name.value(), original->loadRefusal());
                    Tev::Assets::assetsLogger().warning(kTag) << "createTmpTweakedAsset(): " << refusal;
                }
                renderable = copy;
            }
            Tev::SimpleAssets::createRenderablePresetAsset(*tweaked, *renderable, {}, QString(),
                                                           RenderablePresetAsset::Crucivel);
        }
    } catch (const std::exception& exception) {
        // Nothing has been assigned to d->tweakedAsset yet, so deleting the local assets is enough
        // to undo the attempt.
        Tev::Assets::assetsLogger().warning(kTag)
            << "Tev::CrucProject::DocumentView::createTmpTweakedAsset(): cannot wrap " << reference->toString() << ": "
            << exception.what();
        if (stackCopy)
            database()->deleteAsset(stackCopy);
        database()->deleteAsset(tweaked);
        return;
    }
    // Set only once the preset is complete, so receivers of the signal never find a half-built
    // one.
    d->tweakedAsset = tweaked;
    emit tweakedAssetTmpRefChanged();
}

// Returns the reference of the saved preset, either new or already existing, or null with a
// warning for bad input. The collection and source are checked before any asset is created, so
// those failures leave nothing to undo.
AssetReference* DocumentView::savePreset(const QString& name, const QString& description, AssetReference* collectionRef)
{
    auto& logger = Tev::Assets::assetsLogger();
    if (!collectionRef) {
        logger.warning(kTag) << "Tev::CrucProject::DocumentView::savePreset(): null collection ref to save as "
                             << name;
        return nullptr;
    }
    auto* collection = qobject_cast<Tev::Assets::CollectionAsset*>(assetOf(collectionRef));
    if (!collection) {
        logger.warning(kTag) << "Tev::CrucProject::DocumentView::savePreset(): no collection at "
                             << collectionRef->toString() << " to save " << name;
        return nullptr;
    }
    // Looked up before the null test on the tweaked asset, which works because renderableRefOf()
    // accepts null.
    Asset* renderable = assetOf(renderableRefOf(d->tweakedAsset));
    if (!d->tweakedAsset || !renderable) {
        logger.warning(kTag) << "Tev::CrucProject::DocumentView::savePreset(): nothing to save as " << name;
        return nullptr;
    }
    // A temporary copy is deleted along with the tweaked asset, so a preset naming it would lose
    // its source. Tweaks on a copied tree are therefore refused here.
    if (isTemporary(renderable->ownReference())) {
        logger.warning(kTag)
            << "Tev::CrucProject::DocumentView::savePreset(): cannot create a preset from a temporary asset, asset = "
            << renderable->debugString();
        return nullptr;
    }
    auto* created =
        qobject_cast<RenderablePresetAsset*>(database()->createAsset(QByteArray(), RenderablePresetAsset::typeName()));
    if (!created)
        return nullptr;
    Tev::SimpleAssets::createRenderablePresetAsset(*created, *renderable, d->tweakedAsset->preset.value()->tweaks.values(),
                                                   name, RenderablePresetAsset::Crucivel);

    Asset* saved = created;
    // The id is asked for after the preset has been filled. If the database already has it, the
    // new asset is discarded and the existing preset is used, keeping its own name.
    if (Asset* existing = database()->getAssetById(created->generateId())) {
        database()->deleteAsset(created);
        if (!qobject_cast<RenderablePresetAsset*>(existing)) {
            logger.warning(kTag) << "Tev::CrucProject::DocumentView::savePreset(): an asset with the same id already "
                                    "exists but does not have the same type, asset = "
                                 << existing->debugString();
            return nullptr;
        }
        saved = existing;
    } else {
        // Only a new preset is placed under the asset it wraps; an existing one already has its
        // place.
        database()->insertChildAsset(renderable, created);
    }
    AssetReference* savedRef = saved->ownReference();
    Tev::Assets::CollectionControl::addAsset(collection, savedRef);

    // An empty description leaves the one on an existing preset unchanged. Failing to store it is
    // only logged, because the preset is already in the collection and its reference is still
    // returned.
    if (!description.isEmpty()) {
        Tev::Assets::MetaData* metaData = database()->getMetaData(savedRef);
        Tev::Assets::MetaDataItem* item = metaData ? metaData->getItem(QStringLiteral("Description")) : nullptr;
        if (item) {
            item->value = QVariant(description);
            database()->requestSave(saved);
        } else {
            logger.warning(kTag) << "Tev::CrucProject::DocumentView::savePreset(): Failed to save description "
                                 << description << " for preset " << name;
        }
    }
    return savedRef;
}

} // namespace Tev::CrucProject
