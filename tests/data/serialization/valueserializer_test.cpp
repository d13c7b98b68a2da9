/*
 * Pins the JSON text of single values and variants, and checks that reading it gives the value
 * back. Most checks go through two helpers: written() puts a value into a fresh Node and returns
 * its text, and readBack() parses text and reads a value of the requested type. Comparing with
 * literal text matters because a round trip alone would still pass if writer and reader changed
 * together. The variant tests share process-wide registries, so a type declared or registered in
 * one test stays known to those that run later in the same process.
 */
#include "DataTestSupport.h"

#include "data/serialization/ClassRegistry.h"
#include "data/serialization/QVariantSerializer.h"
#include "data/serialization/ValueSerializer.h"

#include "support/TestSupport.h"

#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

using namespace Tev::Data;
using namespace Tev::Data::Serialization;
using namespace Tev::DataTest;

namespace {

// A value structure carried in variants, declared the way modules declare theirs.
struct Swatch {
    QString name;
    int level = 0;
    // Needed by the EXPECT_EQ comparisons of swatches that were read back.
    bool operator==(const Swatch& other) const { return name == other.name && level == other.level; }
};

// Stands in for the render surface pointer, which is registered by name only.
struct FakeSurface {
    int pixels = 0;
};
using FakeSurfaceSPtr = std::shared_ptr<FakeSurface>;

} // namespace

// Both declarations specialise a Qt template in the global namespace, which is why the unnamed
// namespace is interrupted here.
Q_DECLARE_METATYPE(Swatch)
Q_DECLARE_METATYPE(FakeSurfaceSPtr)

namespace {

void declareSwatch()
{
    static std::once_flag once;
    std::call_once(once, [] {
        declareType<Swatch>(100);
        // Lets a stored node with the class name Old::Swatch pass the check for Swatch and reach
        // the reader registered below.
        declareClassNameAlias("Old::Swatch", "Swatch");
        QVariantSerializer::instance().registerType(
            "Swatch",
            [](Node& node, const QVariant& variant) {
                const Swatch swatch = variant.value<Swatch>();
                node.writeClassInfo("Swatch");
                // Name is written before level, yet the text shows level first, because a Node's
                // text is sorted by key.
                Node name = node.subnode("name");
                writeValue(name, swatch.name);
                Node level = node.subnode("level");
                writeValue(level, swatch.level);
            },
            [](Node& node, QVariant& variant) {
                // The class is checked before any field is read, so a node of another class is
                // reported as such and not as a missing field. The variant is assigned last and
                // stays untouched if a read throws.
                checkClassInfo(node, "Swatch");
                Swatch swatch;
                readValue(*node.childNode("name"), swatch.name);
                readValue(*node.childNode("level"), swatch.level);
                variant = QVariant::fromValue(swatch);
            });
    });
}

// The argument's static type picks the writeValue overload and with it the class name in the text:
// 5ul is stored as "unsigned long", a plain 5 would be "int".
template <typename T>
QByteArray written(const T& value)
{
    Node node;
    writeValue(node, value);
    return node.toByteArray();
}

// T appears only in the return type, so callers have to name it. The braces start plain numbers at
// zero instead of leaving them indeterminate.
template <typename T>
T readBack(const QByteArray& json)
{
    Node node = parse(json);
    T value{};
    readValue(node, value);
    return value;
}

} // namespace

TEST(ValueSerializer, ValueNodesHaveTheirDocumentForm)
{
    Tev::Test::ScopedLocale locale(Tev::Test::commaDecimalLocale());
    // A machine without such a locale stops the test here; otherwise it would pass without having
    // tried a decimal comma.
    ASSERT_TRUE(locale.available());
    EXPECT_EQ(written(-7), QByteArray(R"({"className":"int","value":-7})"));
    // 4000000000 is above the largest int, 2147483647, so it would turn negative if it passed
    // through a signed int on the way.
    EXPECT_EQ(written(4000000000u), QByteArray(R"({"className":"unsigned int","value":4000000000})"));
    EXPECT_EQ(written(5ul), QByteArray(R"({"className":"unsigned long","value":5})"));
    EXPECT_EQ(written(0.5f), QByteArray(R"({"className":"float","value":0.5})"));
    EXPECT_EQ(written(true), QByteArray(R"({"className":"bool","value":true})"));
    EXPECT_EQ(written(QStringLiteral("a\"b")), QByteArray(R"({"className":"QString","value":"a\"b"})"));
    // Bytes are percent-encoded: the space becomes %20 and 0x01 becomes %01, while letters and the
    // tilde stay as they are.
    EXPECT_EQ(written(QByteArray("a b~\x01", 5)), QByteArray(R"({"className":"QByteArray","value":"a%20b~%01"})"));
    // Alpha comes first in the text: 128 is 80, followed by ff0000 for red.
    EXPECT_EQ(written(QColor(255, 0, 0, 128)), QByteArray(R"({"className":"QColor","value":"#80ff0000"})"));
    EXPECT_EQ(written(QSize(3, 4)), QByteArray(R"({"className":"QSize","height":4,"width":3})"));
    EXPECT_EQ(written(QUrl("file:///a b")), QByteArray(R"({"className":"QUrl","value":"file:///a b"})"));
    // Whole floats keep a ".0", so 1 is written as 1.0 and differs from an integer in the text.
    EXPECT_EQ(written(QVector3D(1, 2.5f, -3)),
              QByteArray(R"({"className":"QVector3D","x":1.0,"y":2.5,"z":-3.0})"));
    // The list's outer object has no className of its own; the class stands one level down, under
    // "value". Vectors do the same under "content", with each pair as an object of first and
    // second.
    EXPECT_EQ(written(QStringList{"x"}),
              QByteArray(R"({"value":{"className":"QStringListContent","value":[{"className":"QString","value":"x"}]}})"));
    EXPECT_EQ(written(QVector<QPair<QString, bool>>{{"k", true}}),
              QByteArray(R"({"content":{"className":"QVector","value":[{"first":{"className":"QString","value":"k"},)"
                         R"("second":{"className":"bool","value":true}}]}})"));
    EXPECT_EQ(written(QDateTime(QDate(2024, 2, 29), QTime(13, 5, 9), Qt::UTC)),
              QByteArray(R"({"className":"QDateTime","value":"2024-02-29T13:05:09Z"})"));
}

TEST(ValueSerializer, ValuesReadBack)
{
    // The length is passed explicitly because the first byte is zero and would otherwise end the
    // literal.
    EXPECT_EQ(readBack<QByteArray>(written(QByteArray("\x00\xff/%", 4))), QByteArray("\x00\xff/%", 4));
    EXPECT_EQ(readBack<QColor>(written(QColor(1, 2, 3, 4))), QColor(1, 2, 3, 4));
    EXPECT_EQ(readBack<QColor>(R"({"className":"QColor","value":"red"})"), QColor(Qt::red));
    // An unknown colour name is not an error but gives an invalid colour. An invalid colour in
    // turn is written as an empty string and reads back invalid.
    EXPECT_FALSE(readBack<QColor>(R"({"className":"QColor","value":"no colour"})").isValid());
    EXPECT_EQ(written(QColor()), QByteArray(R"({"className":"QColor","value":""})"));
    EXPECT_FALSE(readBack<QColor>(written(QColor())).isValid());
    // Exact equality is intended: the text must carry enough digits to restore the very same
    // float.
    EXPECT_EQ(readBack<float>(written(0.1f)), 0.1f);
    EXPECT_EQ(readBack<QList<QByteArray>>(written(QList<QByteArray>{"a", "b c"})), (QList<QByteArray>{"a", "b c"}));
    const QVector<QPair<QString, QVariant>> pairs{{"n", QVariant(3)}, {"s", QVariant(QStringLiteral("t"))}};
    EXPECT_EQ((readBack<QVector<QPair<QString, QVariant>>>(written(pairs))), pairs);
    EXPECT_EQ(readBack<QStringList>(written(QStringList{})), QStringList{});
    const QDateTime when(QDate(2024, 2, 29), QTime(13, 5, 9), Qt::UTC);
    EXPECT_EQ(readBack<QDateTime>(written(when)), when);

    // The picture is wider than it is high and its one odd pixel lies off the diagonal, so swapped
    // rows and columns would show. Half-transparent colours test the alpha channel too.
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(QColor(10, 20, 30, 40));
    image.setPixelColor(2, 1, QColor(250, 0, 5));
    const QImage back = readBack<QImage>(written(image));
    // The decoder may choose another pixel format, and images of different formats can compare
    // unequal, so the result is converted first.
    EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32), image);
}

TEST(ValueSerializer, ReadersCheckClassAndPayload)
{
    EXPECT_EQ(expectSerializationError<4>([] { readBack<QString>(R"({"className":"int","value":1})"); }),
              "checkClassInfo(): wrong type: expected QString got int");
    EXPECT_EQ(expectSerializationError<3>([] { readBack<QImage>(R"({"className":"QImage"})"); }),
              "deserializeObjectFromSubnode(): Node not found: png");
    EXPECT_EQ(expectSerializationError<3>([] { readBack<int>(R"({"className":"int"})"); }),
              "getSubValue(): key not found: value");
    // The message names the missing child and then the place it was missing from: "second <0" is
    // the member second of element 0.
    EXPECT_EQ(expectSerializationError<3>([] {
                  readBack<QVector<QPair<QString, bool>>>(
                      R"({"content":{"className":"QVector","value":[{"first":{"className":"QString","value":"k"}}]}})");
              }),
              "deserializeObjectFromSubnode(): Node not found: second <0");
    LogCapture quiet;
    // A missing className is tolerated, unlike a wrong one, and the value is still read.
    EXPECT_EQ(readBack<int>(R"({"value":9})"), 9);
}

TEST(QVariantSerializer, VariantNodesByContent)
{
    struct Case {
        QVariant variant;
        QByteArray json;
    };
    // The type id is the variant's userType, for example 2 for int and 10 for QString. Numbers and
    // booleans are stored as strings under "value", a string list gets a node of its own there,
    // and vectors put their components directly beside the type id.
    const std::vector<Case> cases = {
        {QVariant(), R"({"className":"QVariant","typeId":0})"},
        {QVariant(42), R"({"className":"QVariant","typeId":2,"value":"42"})"},
        {QVariant(true), R"({"className":"QVariant","typeId":1,"value":"true"})"},
        {QVariant(0.1), R"({"className":"QVariant","typeId":6,"value":"0.1"})"},
        {QVariant(QStringLiteral("t")), R"({"className":"QVariant","typeId":10,"value":"t"})"},
        {QVariant(QStringList{}), R"({"className":"QVariant","typeId":11,"value":{"className":"QStringListContent","value":[]}})"},
        {QVariant(QVector2D(1, 2)), R"({"className":"QVariant","typeId":82,"x":1.0,"y":2.0})"},
        {QVariant(QVector4D(1, 2, 3, 4)), R"({"className":"QVariant","typeId":84,"w":4.0,"x":1.0,"y":2.0,"z":3.0})"},
    };
    Tev::Test::ScopedLocale locale(Tev::Test::commaDecimalLocale());
    for (const Case& c : cases) {
        EXPECT_EQ(written(c.variant), c.json) << c.json.constData();
        // Reads the literal text, not the output of written(), so a reader that only understands a
        // changed writer fails here.
        const QVariant back = readBack<QVariant>(c.json);
        // Compared separately because QVariant's == in Qt 5 may convert between types: a variant
        // holding 42 equals one holding "42".
        EXPECT_EQ(back.userType(), c.variant.userType()) << c.json.constData();
        EXPECT_EQ(back, c.variant) << c.json.constData();
    }
    EXPECT_EQ(readBack<QVariant>(written(QVariant(QStringList{"a", "b"}))), QVariant(QStringList{"a", "b"}));
    EXPECT_EQ(readBack<QVariant>(written(QVariant(QVector3D(1, 2, 3)))), QVariant(QVector3D(1, 2, 3)));
    EXPECT_EQ(readBack<QVariant>(written(QVariant(QColor(1, 2, 3)))), QVariant(QColor(1, 2, 3)));
}

TEST(QVariantSerializer, SurfacesAreNeverStored)
{
    // Documents written before the surface type is known do not hide it afterwards.
    written(QVariant(1));
    // Registered only after a variant has already been written, so a lookup of this name that
    // failed earlier must not be remembered as final.
    qRegisterMetaType<FakeSurfaceSPtr>("Tev::RenderableBase::CrucSurfaceSPtr");
    const QVariant surface = QVariant::fromValue(std::make_shared<FakeSurface>());
    EXPECT_EQ(written(surface), QByteArray(R"({"className":"QVariant","typeId":0})"));
    // Qt hands out ids for registered types at run time, so the stored document has to be put
    // together with the current one. Reading it gives an invalid variant, just as writing gives
    // type id 0.
    const QByteArray stored = R"({"className":"QVariant","typeId":)" + QByteArray::number(surface.userType()) + "}";
    EXPECT_FALSE(readBack<QVariant>(stored).isValid());
}

TEST(QVariantSerializer, RegisteredTypesUseTheirWriterAndAliases)
{
    declareSwatch();
    const Swatch swatch{QStringLiteral("ochre"), 3};
    const QByteArray json = written(QVariant::fromValue(swatch));
    // The id of Swatch depends on what was registered before it in this process and cannot be a
    // literal.
    const QByteArray expected =
        R"({"className":"QVariant","typeId":)" + QByteArray::number(qMetaTypeId<Swatch>())
        + R"(,"variantSubNode":{"className":"Swatch","classVersion":100,"level":{"className":"int","value":3},)"
          R"("name":{"className":"QString","value":"ochre"}}})";
    EXPECT_EQ(json, expected);
    EXPECT_EQ(readBack<QVariant>(json).value<Swatch>(), swatch);

    // An older run stored the type under its earlier name and another id.
    const QByteArray old = R"({"className":"QVariant","typeId":99999,"variantSubNode":{"className":"Old::Swatch",)"
                           R"("classVersion":100,"level":{"className":"int","value":1},"name":{"className":"QString","value":"x"}}})";
    // Id 99999 does not belong to Swatch, so the reader has to be found by the class name in the
    // sub node, through the alias.
    EXPECT_EQ(readBack<QVariant>(old).value<Swatch>(), (Swatch{QStringLiteral("x"), 1}));

    // The first registration stays.
    QVariantSerializer::instance().registerType("Swatch", nullptr, nullptr);
    // Had the second call replaced the entry, its null writer would make this false.
    EXPECT_TRUE(bool(QVariantSerializer::instance().writerFor("Swatch")));
}

TEST(QVariantSerializer, UnwritableAndUnreadableVariantsAreErrors)
{
    EXPECT_EQ(expectSerializationError<4>([] { written(QVariant(QVariantMap{{"a", 1}})); }),
              "serializeToNode(): cannot serialize a QVariant containing a QVariantMap");
    // Text that is no number is an error for an int variant and does not quietly become 0.
    EXPECT_EQ(expectSerializationError<4>([] { readBack<QVariant>(R"({"className":"QVariant","typeId":2,"value":"x"})"); }),
              "deserializeFromNode(): cannot derialize a QVariant");
    EXPECT_EQ(expectSerializationError<3>([] { readBack<QVariant>(R"({"className":"QVariant"})"); }),
              "getSubValue(): key not found: typeId");
}
