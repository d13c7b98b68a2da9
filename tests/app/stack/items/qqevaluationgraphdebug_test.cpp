// The evaluation debug item on real assets: it holds only temporary tree
// assets, and every write of its reference is announced.
#include "StackTestSupport.h"

#include "stack/items/QQEvaluationGraphDebug.h"

#include "metacompositing/MetaCompositingLogger.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/tree/Tree.h"

#include "assets/Asset.h"
#include "assets/AssetReference.h"

#include "support/LogCapture.h"

#include <QSignalSpy>

namespace {

using namespace Tev::MetaCompositing;

// Supplies one persistent tree asset and a temporary copy of it, so a test can offer the item both
// kinds with the same content.
class QQEvaluationGraphDebugTest : public StackTest::StackModelFixture {
protected:
    // The base runs first because dataHome and service are used right after it. The persistent
    // asset is made from a default-constructed tree written to disk, and a failed assertion here
    // keeps the test body from running.
    void SetUp() override
    {
        StackTest::StackModelFixture::SetUp();
        const QString file = dataHome.filePath(QStringLiteral("debug.json"));
        TreeControl::writeTree(Tree(), QUrl::fromLocalFile(file));
        persistent = service->createAsset(QUrl::fromLocalFile(file), TreeAsset::typeName());
        ASSERT_NE(persistent, nullptr);
        service->insertAsset(persistent);
        temporary = service->createTemporaryCopy(persistent);
        ASSERT_NE(temporary, nullptr);
    }

    Tev::Assets::Asset* persistent = nullptr;
    Tev::Assets::Asset* temporary = nullptr;
    QQEvaluationGraphDebug item;
};

TEST_F(QQEvaluationGraphDebugTest, HoldsOnlyTemporaryTrees)
{
    QSignalSpy changed(&item, &QQEvaluationGraphDebug::treeRefChanged);
    item.setTreeRef(temporary->ownReference());
    // Writing the same reference again must also signal, hence the count of 2 below.
    item.setTreeRef(temporary->ownReference());
    EXPECT_EQ(item.treeRef(), temporary->ownReference());
    EXPECT_EQ(changed.count(), 2) << "every write is announced";
    // Neither an invalid variant nor a plain number may disturb the held tree, and neither may
    // signal, or the final count would exceed 5.
    item.setGraphModel(QVariant());
    item.setGraphModel(QVariant(7));
    EXPECT_EQ(item.treeRef(), temporary->ownReference());

    const std::string prefix = "Tev::MetaCompositing::`anonymous-namespace'::getTreeAssetFromRef(): ";
    // Capture starts after the accepted writes, so the log holds just the three refused ones.
    Tev::Test::LogCapture log(metaCompositingLogger());
    item.setTreeRef(persistent->ownReference());
    EXPECT_EQ(item.treeRef(), nullptr);
    // This asset is temporary but not a tree, so it gets past the complaint about non temporary
    // references and fails on its kind instead.
    Tev::Assets::Asset* image = service->createTemporaryCopy(service->getAsset(photo));
    item.setTreeRef(image->ownReference());
    item.setTreeRef(nullptr);
    // Two accepted writes plus three refused ones: a refusal is announced too.
    EXPECT_EQ(changed.count(), 5);
    // Must stop the test on a mismatch, since the checks below index the lines directly.
    ASSERT_EQ(log.lines().size(), 3u);
    EXPECT_EQ(log.lines()[0].severity, Tev::Logger::Error);
    EXPECT_EQ(log.lines()[0].message, prefix + "tried to set a tree with a non temporary asset reference");
    EXPECT_EQ(log.lines()[1].message,
              prefix + "Cannot find the renderable preset asset at " + image->ownReference()->toString().toStdString());
    EXPECT_EQ(log.lines()[2].message, prefix + "tried to set a tree with a null asset reference");
    EXPECT_EQ(log.lines()[2].tag, "QQEvaluationGraphDebug");
}

} // namespace
