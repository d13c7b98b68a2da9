// The stack's start-up declarations: versions, older names, asset types and
// the node id meta-type, made once.
#include "MetaCompositingTestSupport.h"

#include "metacompositing/registration/MetaCompositingRegistration.h"

#include "assets/AssetDatabaseService.h"

#include "data/serialization/ClassRegistry.h"

#include <QMetaType>

namespace {

TEST(MetaCompositingRegistration, DeclaresTheStackClassesOnce)
{
    MetaCompositingTest::registerAll();
    // registerAll() comes first, so this call meets classes that are already declared and must
    // accept them without throwing.
    EXPECT_NO_THROW(Tev::MetaCompositing::registerTypes()) << "a second call does nothing";
    struct Case {
        const char* name;
        const char* alias;
        int version;
    };
    // Each row pairs a current name with its "v2" alias and the expected version; TreeNode stands
    // at 200, the other three at 100.
    for (const Case& c : {Case{"Tev::MetaCompositing::TreeNode", "Tev::MetaCompositing::v2::TreeNode", 200},
                          Case{"Tev::MetaCompositing::Tree", "Tev::MetaCompositing::v2::Tree", 100},
                          Case{"Tev::MetaCompositing::TreeAsset", "Tev::MetaCompositing::v2::TreeAsset", 100},
                          Case{"Tev::MetaCompositing::PassThroughAsset", "Tev::MetaCompositing::v2::PassThroughAsset",
                               100}}) {
        EXPECT_EQ(Tev::Data::getClassVersion(QString::fromLatin1(c.name)), c.version) << c.name;
        EXPECT_EQ(Tev::Data::resolveClassName(QString::fromLatin1(c.alias)), QString::fromLatin1(c.name));
    }
    EXPECT_TRUE(Tev::Assets::AssetDatabaseService::isAssetTypeRegistered(
        QStringLiteral("Tev::MetaCompositing::TreeAsset")));
    // The node id is registered as another name for int, so looking it up gives the id of int
    // itself and not a new type.
    EXPECT_EQ(QMetaType::type("Tev::MetaCompositing::TreeNodeId"), int(QMetaType::Int));
    // Documents of older versions name the assets by their older names.
    for (const char* older : {"Tev::MetaCompositing::v2::TreeAsset", "Tev::MetaCompositing::v2::PassThroughAsset"}) {
        // The pointer owns the new object and frees it each round. If nothing was made, the cast
        // of null gives null and the check fails, printing the older name.
        std::unique_ptr<QObject> made(Tev::Data::newObjectInstance(QString::fromLatin1(older)));
        EXPECT_NE(qobject_cast<Tev::RenderableBase::RenderableAsset*>(made.get()), nullptr) << older;
    }
}

} // namespace
