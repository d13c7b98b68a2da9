/*
 * Declares the layer stack's classes to the serialization, Qt meta-type and asset systems, which
 * look them up by name. registerTypes does the work under a lock, and treeNode100To200 is the
 * updater it installs for tree nodes of version 100.
 */
#include "metacompositing/registration/MetaCompositingRegistration.h"

#include "metacompositing/asset/TreeAsset.h"
#include "metacompositing/passthrough/PassThroughAsset.h"
#include "metacompositing/structure/TreeNodeStructurer.h"
#include "metacompositing/tree/Tree.h"
#include "metacompositing/tree/TreeNode.h"

#include "assets/AssetDatabaseService.h"

#include "data/serialization/ClassRegistry.h"
#include "data/serialization/DocumentNames.h"
#include "data/serialization/SerializationNode.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace Tev::MetaCompositing {

namespace {

using Tev::Data::Serialization::Node;

// Version 100 nodes kept their presets under "assets".
void treeNode100To200(Node& object)
{
    std::unique_ptr<Node> fields = object.childNode(Tev::Data::Serialization::Names::fields());
    // An object without a fields child is left untouched.
    if (fields)
        fields->renameSubnode(QStringLiteral("assets"), QStringLiteral("presets"));
}

QString classNameOf(const QMetaObject& metaObject)
{
    return QString::fromLatin1(metaObject.className());
}

} // namespace

void registerTypes()
{
    static std::atomic<bool> registered{false};
    static std::mutex mutex;
    // Gives a quick answer without the lock once registration is done. The flag is tested again
    // under the mutex, because another thread may have finished the work while this one waited.
    if (registered.load())
        return;
    std::lock_guard<std::mutex> lock(mutex);
    if (registered.load())
        return;

    const QString node = classNameOf(TreeNode::staticMetaObject);
    const QString tree = classNameOf(Tree::staticMetaObject);
    const QString treeAsset = classNameOf(TreeAsset::staticMetaObject);

    Tev::Data::declareType<TreeNode>(TreeNode::ClassVersion);
    qRegisterMetaType<TreeNode*>("Tev::MetaCompositing::TreeNode*");
    Tev::Data::declareClassUpdater(node, 100, 200, &treeNode100To200);
    Tev::Data::declareType<Tree>(Tree::ClassVersion);
    qRegisterMetaType<Tree*>("Tev::MetaCompositing::Tree*");
    // Maps the v2 name to the current class name, so data that carries the older name still finds
    // its class.
    Tev::Data::declareClassNameAlias(QStringLiteral("Tev::MetaCompositing::v2::TreeNode"), node);
    Tev::Data::declareClassNameAlias(QStringLiteral("Tev::MetaCompositing::v2::Tree"), tree);
    Tev::Data::declareType<TreeAsset>(TreeAsset::ClassVersion);
    Tev::Data::declareClassNameAlias(QStringLiteral("Tev::MetaCompositing::v2::TreeAsset"), treeAsset);
    Tev::Assets::AssetDatabaseService::registerAssetType(TreeAsset::typeName());
    // Makes the name an alias of int, so that Qt can resolve it where a type is given as text, as
    // for the arguments of queued signals.
    qRegisterMetaType<int>("Tev::MetaCompositing::TreeNodeId");
    Tev::Data::declareType<PassThroughAsset>(PassThroughAsset::ClassVersion);
    Tev::Data::declareClassNameAlias(QStringLiteral("Tev::MetaCompositing::v2::PassThroughAsset"),
                                     PassThroughAsset::typeName());
    Tev::Assets::AssetDatabaseService::registerAssetType(PassThroughAsset::typeName());
    registerNodeStructurers();

    // Set last, so a caller that sees true without taking the lock finds the declarations above
    // already made.
    registered.store(true);
}

} // namespace Tev::MetaCompositing
