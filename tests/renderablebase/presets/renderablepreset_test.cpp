// Renderable presets: setting a reference and values with their events,
// equality, and the upgrade of image-asset presets that stored scan numbers.
#include "RenderableTestSupport.h"

#include "renderablebase/Usage.h"
#include "renderablebase/presets/RenderablePreset.h"

#include <QSignalSpy>

namespace {

using namespace Tev::RenderableBase;
using Tev::Assets::AssetReference;
using Tev::Data::HashMapBase;

class RenderablePresetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SetUp runs once per test, so both registrations are repeated within one process and have
        // to tolerate that.
        RenderableTest::registerAll();
        Tev::Data::registerDataMetaTypes();
    }
    QTemporaryDir folder;
};

TEST_F(RenderablePresetTest, SetHoldsExactlyTheGivenValuesWithOneResetAndAnInsertEach)
{
    RenderablePreset preset;
    const AssetReference first(QByteArrayLiteral("asset-a"), QStringLiteral("a"), AssetReference::Scope::Persistent);
    // Filled before the spies exist, so the events counted below come from the second call alone,
    // which has to replace old contents and not merely add to them.
    preset.set(&first, {{1, 10}, {2, 20}, {3, 30}});
    ASSERT_NE(preset.assetRef.value(), nullptr);
    EXPECT_NE(preset.assetRef.value(), &first) << "the preset keeps its own copy";
    EXPECT_EQ(preset.assetRef->id(), QByteArrayLiteral("asset-a"));
    EXPECT_EQ(preset.assetRef.value()->parent(), &preset);

    QSignalSpy mapEvents(&preset.tweaks, &HashMapBase::changed);
    QSignalSpy refEvents(&preset.assetRef, &Tev::Data::FieldBase::changed);
    const AssetReference second(QByteArrayLiteral("asset-b"), QStringLiteral("b"), AssetReference::Scope::Persistent);
    preset.set(&second, {{7, QStringLiteral("x")}, {9, 0.5}});
    EXPECT_EQ(refEvents.count(), 1);
    // One Reset for dropping the keys 1, 2 and 3, then one Inserted for each of the keys 7 and 9.
    // The Reset has to come first, or a listener would discard the new entries.
    ASSERT_EQ(mapEvents.count(), 3);
    EXPECT_EQ(mapEvents[0][0].value<HashMapBase::ChangeEvent>().type, HashMapBase::Reset);
    QList<unsigned int> inserted;
    for (int i = 1; i < 3; ++i) {
        const auto event = mapEvents[i][0].value<HashMapBase::ChangeEvent>();
        EXPECT_EQ(event.type, HashMapBase::Inserted);
        inserted << event.key.toUInt();
    }
    // A hash gives no promise about the order of its keys, so the inserted keys are sorted before
    // they are compared.
    std::sort(inserted.begin(), inserted.end());
    EXPECT_EQ(inserted, (QList<unsigned int>{7, 9}));
    EXPECT_EQ(preset.tweaks.size(), 2);
    EXPECT_EQ(preset.tweaks.value(7), QVariant(QStringLiteral("x")));
    // No event loop runs between the call and this check, so a copy released through deleteLater()
    // would still be counted.
    EXPECT_EQ(preset.findChildren<AssetReference*>().size(), 1) << "the old copy is released";

    RenderablePreset empty;
    QSignalSpy none(&empty.tweaks, &HashMapBase::changed);
    // Setting nothing on a preset that is already empty must not even send the Reset.
    empty.set(nullptr, {});
    EXPECT_EQ(none.count(), 0);
    EXPECT_EQ(empty.assetRef.value(), nullptr);
}

TEST_F(RenderablePresetTest, EqualPresetsIgnoreInsertionOrderAndRoundTrip)
{
    const AssetReference reference(QByteArrayLiteral("graph"), QStringLiteral("g"), AssetReference::Scope::Persistent);
    RenderablePreset a;
    RenderablePreset b;
    a.set(&reference, {});
    b.set(&reference, {});
    // Both loops store twice the key as its value and differ only in order: 1, 2, 3 here and 3, 1,
    // 2 below.
    for (unsigned int uid : {1u, 2u, 3u})
        a.tweaks.insert(uid, QVariant(int(uid) * 2));
    for (unsigned int uid : {3u, 1u, 2u})
        b.tweaks.insert(uid, QVariant(int(uid) * 2));
    EXPECT_TRUE(a.isEqual(b));
    // Overwrites the value 4 under an existing key, so the presets differ in one value while their
    // keys stay equal.
    b.tweaks.set(2, QVariant(5));
    EXPECT_FALSE(a.isEqual(b));

    // A Usage inside a QVariant has to survive the text form too, beside the plain integers.
    a.tweaks.insert(40, QVariant::fromValue(Usage(QStringLiteral("scan2"), QStringLiteral("Scan 2"), Usage::Custom)));
    const QByteArray text = "{\"CrucivelObject\":" + RenderableTest::objectJson(a) + "}";
    EXPECT_TRUE(text.contains(R"("className":"Tev::RenderableBase::RenderablePreset","classVersion":200)"));
    EXPECT_TRUE(text.contains(R"("tweaks":{"className":"FieldHashMap")"));
    RenderablePreset back;
    RenderableTest::readDocumentText(text, back, folder.path());
    EXPECT_EQ(back.tweaks.size(), 4);
    EXPECT_EQ(back.tweaks.value(3), QVariant(6));
    EXPECT_EQ(back.tweaks.value(40).value<Usage>().resolvedName(), QStringLiteral("scan2"));
    EXPECT_EQ(back.assetRef->id(), QByteArrayLiteral("graph"));

    // Cuts the map out of the text, from its key through the brace that follows the first closing
    // bracket, then drops the comma left before the next brace. This depends on no tweak value
    // containing a closing bracket, since the search would stop there and leave broken JSON.
    QByteArray withoutMap = text;
    const int start = withoutMap.indexOf("\"tweaks\"");
    const int end = withoutMap.indexOf("}", withoutMap.indexOf("]", start)) + 1;
    withoutMap.remove(start, end - start);
    withoutMap.replace(",}", "}");
    RenderablePreset noTweaks;
    // The entry put in beforehand proves that reading a document without the map empties it and
    // does not leave the old contents.
    noTweaks.tweaks.insert(1, QVariant(1));
    RenderableTest::readDocumentText(withoutMap, noTweaks, folder.path());
    EXPECT_TRUE(noTweaks.tweaks.isEmpty()) << withoutMap.constData();
}

// A version-100 preset document: a reference to an asset of the type, and tweaks.
QByteArray presetVersion100(const char* assetType, const QByteArray& tweakValues)
{
    // The tweak entries are pasted between the brackets as they are, so a caller joins several
    // with commas. The asset type name is the part that decides whether the upgrade applies, which
    // lets the test run the same tweak under two types.
    return QByteArray(R"({"CrucivelObject":{"className":"Tev::Sorbex::v2::RenderablePreset","classVersion":100,"Fields":{)"
                      R"("assetRef":{"className":"Tev::Assets::AssetReference","classVersion":300,"Fields":{)"
                      R"("referenceID":{"className":"QByteArray","value":"aW1n"},)"
                      R"("assetTypeName":{"className":"QString","value":")")
        + assetType + R"("}}},"tweaks":{"className":"FieldHashMap","value":[)" + tweakValues + "]}}}}";
}

// Builds one map entry: "first" holds the key and "second" the given JSON, which must already be a
// complete object because it is inserted unquoted.
QByteArray tweak(unsigned int uid, const QByteArray& variant)
{
    return R"({"first":{"className":"unsigned int","value":)" + QByteArray::number(uid) + R"(},"second":)" + variant + "}";
}

TEST_F(RenderablePresetTest, ImageAssetPresetsOfVersion100TurnScanNumbersIntoUsages)
{
    // Type ids are Qt's: 2 is an int and 10 a QString. The number is written as text, "3", and the
    // second variant holds text that cannot be read as a number.
    const QByteArray three = R"({"className":"QVariant","typeId":2,"value":"3"})";
    const QByteArray text = R"({"className":"QVariant","typeId":10,"value":"not a number"})";
    const QByteArray readable = tweak(0, three) + "," + tweak(1, text);
    const QByteArray tweaks = readable + "," + R"({"first":{"className":"unsigned int","value":2}})";

    RenderablePreset image;
    RenderableTest::readDocumentText(presetVersion100("Tev::SimpleAssets::ImageAsset", readable),
                                     image, folder.path());
    ASSERT_EQ(image.tweaks.size(), 2);
    // The stored scan number becomes part of the channel name: 3 turns into a custom usage named
    // "scan3". The text in the second entry cannot be converted and stays a string.
    const QVariant scan = image.tweaks.value(0);
    ASSERT_EQ(scan.userType(), qMetaTypeId<Usage>());
    EXPECT_EQ(scan.value<Usage>().resolvedName(), QStringLiteral("scan3"));
    EXPECT_EQ(scan.value<Usage>().baseUsage(), Usage::Custom);
    EXPECT_EQ(image.tweaks.value(1), QVariant(QStringLiteral("not a number")));

    // The same entry with key 0 and number 3, but under a material asset, where 3 is an ordinary
    // parameter value and has to remain one.
    RenderablePreset material;
    RenderableTest::readDocumentText(presetVersion100("Tev::Sorbex::SorbexMaterialAsset", tweak(0, three)), material,
                                     folder.path());
    EXPECT_EQ(material.tweaks.value(0).toInt(), 3) << "presets of other assets are not changed";
    EXPECT_NE(material.tweaks.value(0).userType(), qMetaTypeId<Usage>());

    // An entry without "second" is left alone by the updater (and refused by the reader).
    RenderablePreset broken;
    // The incomplete third entry must not crash the upgrade, which runs over the raw entries; the
    // failure has to surface as the reader's exception, even though the first two entries are
    // valid.
    EXPECT_THROW(RenderableTest::readDocumentText(presetVersion100("Tev::SimpleAssets::ImageAsset", tweaks), broken,
                                                  folder.path()),
                 Tev::Exception::Data::SerializationException);
}

} // namespace
