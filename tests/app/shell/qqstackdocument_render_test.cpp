// The Create lab's document as the session's document changes, with the
// engine, the surface service and the image readers the program runs with.
#include "RenderFixture.h"

#include "shell/QQStackDocument.h"
#include "stack/items/QQTree.h"
#include "stack/models/StackDataModelRoles.h"

#include "metacompositing/asset/TreeAsset.h"
#include "metacompositing/tree/Tree.h"
#include "simpleassets/RenderablePresetAsset.h"

#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"
#include "assets/LoadLocker.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSignalSpy>
#include <QUrl>

#include <functional>
#include <memory>

namespace {

using Tev::CrucGUI::QQStackDocument;

class StackDocumentRenderTest : public MetaCompositingTest::RenderFixture {
protected:
    void TearDown() override
    {
        // Before the engine and the surface service go.
        owned.reset();
        RenderFixture::TearDown();
    }

    std::unique_ptr<QQStackDocument> owned = std::make_unique<QQStackDocument>();
    QQStackDocument& document = *owned;
};

// The stack just saved opens as the session's document, in a copy of its
// own as a saved stack opens. That copy renders what the views already show:
// rendered again, the views took the same channels anew and the window
// waited behind their frames right after the first save. A copy whose
// layers differ is rendered, and so is the same copy when asked later.
TEST_F(StackDocumentRenderTest, TheStackJustSavedOpensWithoutRenderingAgain)
{
    document.setLog2Res(7);
    Tev::MetaCompositing::QQTree tree;
    tree.setUndoStack(document.undoStack());
    document.createEmptyStack();
    tree.setCurrentTempTreeRef(document.tempPresetRef());
    tree.insertImageLayerFromUrlsInEmptyTree(
        QStringList{QUrl::fromLocalFile(Tev::Test::dataPath(QStringLiteral("kir/photo_rgb8.png"))).toString()},
        Tev::MetaCompositing::StackDataModelRoles::ImageDropType::ImageLayerWithI2M);
    ASSERT_TRUE(Tev::Test::waitUntil([&] { return !document.isComputing() && document.outputCount() > 0; }, 120000));

    QSignalSpy saved(&tree, &Tev::MetaCompositing::QQTree::treeSaved);
    tree.saveTree(QStringLiteral("Saved stack"), nullptr, false);
    ASSERT_TRUE(saved.count() == 1 || saved.wait(30000));
    auto* savedRef = saved.at(0).at(0).value<Tev::Assets::AssetReference*>();
    ASSERT_NE(savedRef, nullptr);

    Tev::Assets::AssetDatabaseService* service = Tev::Assets::AssetDatabaseService::instance();
    // The saved stack opened: a copy of the file's stack under a preset.
    const auto openCopy = [&](const std::function<void(Tev::MetaCompositing::Tree&)>& change) {
        auto* original = qobject_cast<Tev::MetaCompositing::TreeAsset*>(service->getAsset(savedRef));
        EXPECT_NE(original, nullptr);
        const Tev::Assets::LoadLocker lock = original->lockLoaded();
        EXPECT_NE(original->tree(), nullptr);
        auto* copy = qobject_cast<Tev::MetaCompositing::TreeAsset*>(
            service->createAsset(QByteArray(), Tev::MetaCompositing::TreeAsset::typeName()));
        copy->initTreeAsset(original->name.value(), *original->tree());
        change(*copy->tree());
        auto* preset = qobject_cast<Tev::SimpleAssets::RenderablePresetAsset*>(
            service->createAsset(QByteArray(), Tev::SimpleAssets::RenderablePresetAsset::typeName()));
        Tev::SimpleAssets::createRenderablePresetAsset(*preset, *copy, {}, QString(),
                                                       Tev::SimpleAssets::RenderablePresetAsset::Crucivel);
        return preset->ownReference();
    };

    QSignalSpy computing(&document, &QQStackDocument::isComputingChanged);
    QSignalSpy outputsChanged(&document, &QQStackDocument::outputsChanged);
    const int shown = document.outputCount();
    document.setSourceRef(openCopy([](Tev::MetaCompositing::Tree&) {}));
    // The session asks for a render of the document it opens, in the same turn.
    document.requestEvaluation();
    // What the change queued for the document has run.
    QCoreApplication::sendPostedEvents(&document, QEvent::MetaCall);
    QCoreApplication::sendPostedEvents(&document, QEvent::MetaCall);
    EXPECT_EQ(computing.count(), 0) << "the saved stack is rendered again";
    EXPECT_EQ(outputsChanged.count(), 0);
    EXPECT_EQ(document.outputCount(), shown);

    // A render asked for later is made: nothing but the opening is spared.
    document.requestEvaluation();
    EXPECT_TRUE(Tev::Test::waitUntil([&] { return computing.count() > 0; }, 10000)) << "no render started";
    EXPECT_TRUE(Tev::Test::waitUntil([&] { return !document.isComputing(); }, 30000));
    computing.clear();

    // Another value in one of its layers: rendered.
    document.setSourceRef(openCopy([](Tev::MetaCompositing::Tree& copy) {
        for (Tev::MetaCompositing::TreeNode* node : copy.nodes)
            if (node && node->type.value() == QLatin1String("filter") && !node->presets.values().isEmpty())
                node->presets.values().begin().value()->tweaks.set(1u, QVariant(0.02));
    }));
    EXPECT_TRUE(Tev::Test::waitUntil([&] { return computing.count() > 0; }, 10000)) << "no render started";
    EXPECT_TRUE(Tev::Test::waitUntil([&] { return !document.isComputing(); }, 30000));
    document.setSourceRef(nullptr);
}

} // namespace
