// The renderable asset's base behaviour and the filter description asset.
#include "RenderableTestSupport.h"

#include "renderablebase/assets/FilterDescAsset.h"
#include "renderablebase/assets/RenderableAsset.h"
#include "renderablebase/descriptions/RenderableIODesc.h"

#include "assets/AssetDatabaseService.h"
#include "assets/MetaData.h"

#include "core/async/AsyncOperation.h"

namespace {

using namespace Tev::RenderableBase;

// A renderable that overrides nothing but what it must; its default metadata
// sets the author once.
class PlainRenderable : public RenderableAsset {
public:
    const QString& assetTypeName() const override
    {
        static const QString name = QStringLiteral("PlainRenderable");
        return name;
    }
    bool fillDefaultMetaData(Tev::Assets::MetaData& metaData) override
    {
        // Counted before the early return below, so a call that changes nothing still adds one.
        ++fills;
        Tev::Assets::MetaDataItem* author = metaData.getItem(QStringLiteral("Author"));
        // False covers both a missing item and one that already holds the value, so a repeated
        // call on the same metadata reports no change.
        if (!author || author->value.value() == QVariant(QStringLiteral("Plain")))
            return false;
        author->value = QVariant(QStringLiteral("Plain"));
        return true;
    }
    RenderableIODesc* getIODesc() override { return &desc; }
    QFuture<Results> render(RenderParameters, std::shared_ptr<Tev::Async::AsyncController>) override
    {
        // A default-constructed future carries no result; the tests here never call this method.
        return QFuture<Results>();
    }

    RenderableIODesc desc;
    int fills = 0;
};

TEST(RenderableAsset, BaseSlotsShareOneEmptyMapAndForwardPresetMetadata)
{
    RenderableTest::registerAll();
    PlainRenderable first;
    PlainRenderable second;
    // Compares addresses, not contents: two separate objects must hand back a reference to one and
    // the same map.
    EXPECT_EQ(&first.parameterValues(), &second.parameterValues());
    EXPECT_TRUE(first.parameterValues().isEmpty());

    Tev::Assets::MetaData metaData;
    // Puts the Author item in place; without it the fill would find nothing to set and return
    // false.
    metaData.fillDefaultItems();
    ASSERT_NE(metaData.getItem(QStringLiteral("Author")), nullptr);
    EXPECT_TRUE(first.fillPresetDefaultMetaData(QStringLiteral("any preset"), metaData));
    EXPECT_FALSE(first.fillPresetDefaultMetaData(QString(), metaData)) << "nothing left to change";
    // Both preset calls must have reached the override: the first set Author and returned true,
    // the second found it set and returned false, giving 2.
    EXPECT_EQ(first.fills, 2);
    EXPECT_EQ(metaData.getItem(QStringLiteral("Author"))->value.value(), QVariant(QStringLiteral("Plain")));
    EXPECT_EQ(first.getIODesc(), &first.desc);
}

TEST(FilterDescAsset, DescribesAFilterWithoutLoadStateOrMetadata)
{
    RenderableTest::registerAll();
    Tev::Assets::AssetDatabaseService service(false);
    ASSERT_TRUE(service.load());
    Tev::Assets::Asset* created =
        service.createAsset(QByteArrayLiteral("filterDesc://blur"), QStringLiteral("Tev::RenderableBase::FilterDescAsset"));
    auto* asset = qobject_cast<FilterDescAsset*>(created);
    ASSERT_NE(asset, nullptr);
    asset->name = QStringLiteral("Blur");
    EXPECT_EQ(asset->assetTypeName(), QStringLiteral("Tev::RenderableBase::FilterDescAsset"));
    EXPECT_TRUE(asset->debugInfo().isEmpty());

    Tev::Assets::MetaData metaData;
    metaData.fillDefaultItems();
    // With no items, the unchanged-text comparison below would prove little.
    ASSERT_FALSE(metaData.items.empty());
    // Taken before the call, so that a change made in spite of a false return would also show up.
    const QByteArray before = RenderableTest::objectJson(metaData);
    EXPECT_FALSE(asset->fillDefaultMetaData(metaData));
    EXPECT_EQ(RenderableTest::objectJson(metaData), before);

    const QString text = asset->debugString();
    EXPECT_TRUE(text.startsWith(asset->description())) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("id="))) << text.toStdString();
    // Each state is matched against whole pieces between semicolons, because a plain substring
    // search for "loaded" would also hit "unloaded" or a word inside the description.
    for (const char* state : {"loaded", "unloaded", "loading"})
        EXPECT_FALSE(text.split(QLatin1Char(';')).contains(QString::fromLatin1(state))) << text.toStdString();
    // After insertion, a lookup by the id given at creation must yield this very object, not an
    // equal one.
    service.insertAsset(asset);
    EXPECT_EQ(service.getAssetById(QByteArrayLiteral("filterDesc://blur")), asset);
}

} // namespace
