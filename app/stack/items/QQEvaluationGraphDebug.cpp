/*
 * Turns a reference into the temporary tree asset it names and keeps that asset weakly for a quick
 * item. The setter passes what it gets through one resolver, which logs why it refuses a reference
 * and gives null. The getter answers from the asset held, so a refused reference or a deleted
 * asset reads back as null.
 */
#include "stack/items/QQEvaluationGraphDebug.h"

#include "metacompositing/MetaCompositingLogger.h"
#include "metacompositing/asset/TreeAsset.h"

#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"

#include "core/ScopedCallback.h"

#include <QPointer>

namespace Tev::MetaCompositing {

using Tev::Assets::AssetReference;

namespace {

const char* const kTag = "QQEvaluationGraphDebug";
const char* const kResolve = "Tev::MetaCompositing::`anonymous-namespace'::getTreeAssetFromRef(): ";

TreeAsset* getTreeAssetFromRef(const AssetReference* reference)
{
    if (!reference) {
        metaCompositingLogger().warning(kTag) << kResolve << "tried to set a tree with a null asset reference";
        return nullptr;
    }
    if (reference->scope() != AssetReference::Scope::Temporary) {
        metaCompositingLogger().error(kTag) << kResolve << "tried to set a tree with a non temporary asset reference";
        return nullptr;
    }
    auto* database = Tev::Assets::AssetDatabaseService::instance();
    // A missing database, an unknown reference and an asset of another type all end as null here
    // and share the warning below.
    auto* treeAsset = database ? qobject_cast<TreeAsset*>(database->getAsset(reference)) : nullptr;
    if (!treeAsset) {
        metaCompositingLogger().warning(kTag)
            << kResolve << "Cannot find the renderable preset asset at " << reference->toString();
        return nullptr;
    }
    // The asset found must call itself temporary too: one whose own reference is null or of
    // another scope is refused, even though the reference asked for passed the test above.
    const AssetReference* own = treeAsset->ownReference();
    if (own && own->scope() == AssetReference::Scope::Temporary)
        return treeAsset;
    metaCompositingLogger().warning(kTag) << kResolve << treeAsset->debugString() << " is not a temporary asset.";
    return nullptr;
}

} // namespace

class QQEvaluationGraphDebugPrivate : public Tev::QtUtils::QQTevQuickItemPrivate {
public:
    using Tev::QtUtils::QQTevQuickItemPrivate::QQTevQuickItemPrivate;

    // Guarded: an asset that goes away while held reads as none.
    QPointer<TreeAsset> treeAsset;
};

QQEvaluationGraphDebug::QQEvaluationGraphDebug(QQuickItem* parent)
    : Tev::QtUtils::QQTevQuickItem(new QQEvaluationGraphDebugPrivate(this), parent)
{
}

QQEvaluationGraphDebug::~QQEvaluationGraphDebug() = default;

QQEvaluationGraphDebugPrivate* QQEvaluationGraphDebug::d() const
{
    // Holds because the constructor gives the base class a QQEvaluationGraphDebugPrivate.
    return static_cast<QQEvaluationGraphDebugPrivate*>(d_ptr);
}

AssetReference* QQEvaluationGraphDebug::treeRef() const
{
    return d()->treeAsset ? d()->treeAsset->ownReference() : nullptr;
}

void QQEvaluationGraphDebug::setTreeRef(AssetReference* reference)
{
    Tev::Core::ScopedCallback notify([this] { emit treeRefChanged(); });
    // A refused reference is stored as null, so it drops the tree held before.
    d()->treeAsset = getTreeAssetFromRef(reference);
}

void QQEvaluationGraphDebug::setGraphModel(const QVariant&)
{
}

} // namespace Tev::MetaCompositing
