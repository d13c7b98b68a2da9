// The streamed document text: byte for byte the document tree's compact text
// for objects of every field kind, and the writer's refusals of what the tree
// would have written otherwise.
#include "DataTestSupport.h"
#include "TestClasses.h"

#include "data/serialization/ObjectSerialization.h"
#include "data/serialization/QVariantSerializer.h"
#include "data/serialization/TextWriter.h"

#include "core/files/FileUtils.h"

#include "support/TestSupport.h"

#include <QVariantMap>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <mutex>

using namespace Tev::Data;
using namespace Tev::Data::Serialization;
using namespace Tev::DataTest;

namespace {

// A value carried in variants that writes itself through a node, as the
// modules' own value types do.
struct Chip {
    QString label;
    int grade = 0;
};

} // namespace

// The macro specialises a Qt template in the global namespace, so the unnamed namespace has to
// close before it and open again afterwards. Without it neither QVariant::fromValue nor
// variant.value would compile for Chip.
Q_DECLARE_METATYPE(Chip)

namespace {

// SetUp calls this before each test, but the type registries outlive the fixture, so the once flag
// lets the registration run a single time per process.
void declareChip()
{
    static std::once_flag once;
    std::call_once(once, [] {
        declareType<Chip>(100);
        QVariantSerializer::instance().registerType(
            "Chip",
            [](Node& node, const QVariant& variant) {
                const Chip chip = variant.value<Chip>();
                node.writeClassInfo("Chip");
                // The label goes in before the grade although the text lists keys in byte order. A
                // Node takes its members in any order, while a TextWriter refuses a key that sorts
                // before the previous one.
                Node label = node.subnode("label");
                writeValue(label, chip.label);
                node.setInt("grade", chip.grade);
            },
            [](Node&, QVariant&) {});
    });
}

// Field names whose UTF-16 order is not their UTF-8 order: U+FF5E sorts
// before U+1F600 in UTF-8 but after its surrogates in UTF-16.
class Glyphs : public SerializableData {
    Q_OBJECT
public:
    // The fields are declared almost backwards: sorted by UTF-8 bytes the keys run Z (5A), a (61),
    // ab, ä (C3 A4), U+FF5E (EF ...), U+1F600 (F0 ...). Streaming them in declaration order would
    // therefore hit the writer's key order check, so this class only saves if the fields are
    // sorted first.
    explicit Glyphs(QObject* parent = nullptr)
        : SerializableData(true, parent)
        , emoji(this, QString::fromUtf8("\xf0\x9f\x98\x80"))
        , wave(this, QString::fromUtf8("\xef\xbd\x9e"))
        , umlaut(this, QString::fromUtf8("\xc3\xa4"))
        , upper(this, QStringLiteral("Z"))
        , lower(this, QStringLiteral("a"))
        , longer(this, QStringLiteral("ab"))
    {
    }
    Field<int> emoji;
    Field<int> wave;
    Field<int> umlaut;
    Field<int> upper;
    Field<int> lower;
    Field<int> longer;
};

// Builds the expected text: the whole object is collected in a Node in memory and turned into text
// at the end. The fields sit under the same root key as in a saved document, since the results are
// compared with complete files.
QByteArray treeText(const SerializableData& object)
{
    Node document;
    Node root = document.subnode(Names::crucivelObject());
    serializeObjectFields(root, object);
    return document.toByteArray();
}

class TextWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        declareTestTypes();
        declareChip();
    }
    // Goes through saveObjectToFile and reads the file back, so what is compared is what reaches
    // the disk. Repeated calls within a test reuse the same file name, and each save has to
    // replace the previous content completely.
    QByteArray streamed(const SerializableData& object)
    {
        const QString path = m_dir.filePath("streamed.json");
        saveObjectToFile(object, QUrl::fromLocalFile(path));
        return readBytes(path);
    }
    QTemporaryDir m_dir;
};

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

TEST_F(TextWriterTest, ObjectsOfEveryFieldKindStreamTheTreeText)
{
    // Under a locale with a decimal comma, a number formatted through the C library would come out
    // as 0,1 and no longer be JSON.
    Tev::Test::ScopedLocale locale(Tev::Test::commaDecimalLocale());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // The zero character is appended as a QChar because text() takes a C string and would stop
    // there. The surrogates are all unpaired: DC00 and D800 stand in the wrong order, and D83D
    // ends the string with nothing to follow it.
    const QString awkward = text("q\"b\\s/ \t\n\r\b\f\x01\x1f\x7f \xc3\xa4 \xe2\x9c\x93 \xf0\x9f\xa7\xb1 ")
                            + QChar(0) + QChar(0xdc00) + QChar(0xd800) + QStringLiteral("x") + QChar(0xd83d);
    const struct {
        const char* name;
        std::function<void(Sample&)> fill;
    } cases[] = {
        {"defaults", [](Sample&) {}},
        {"filled", [](Sample& s) { fillSample(s); }},
        {"awkward strings",
         [&](Sample& s) {
             fillSample(s);
             s.name = awkward;
             s.link = QUrl(text("file:///tmp/\xc3\xa4 \"x\"#frag"));
             s.tags = QStringList{awkward, QString(), text("\xe9\x8c\x86")};
             s.settings.insert(awkward, QVariant(awkward));
             // The two characters from Glyphs whose order differs between UTF-16 and UTF-8 serve
             // here as settings keys.
             s.settings.insert(text("\xef\xbd\x9e"), QVariant(1));
             s.settings.insert(text("\xf0\x9f\x98\x80"), QVariant(2));
             s.switches = QVector<QPair<QString, bool>>{{awkward, true}};
             s.blob = awkward.toUtf8();
         }},
        {"numbers",
         [&](Sample& s) {
             s.ratio = float(nan);
             // Values at the edge of their type: the magnitude of the smallest int does not fit an
             // int, and the largest unsigned long does not fit a signed long. The lines below add
             // signed zeros, which must keep their sign, and 5e-324, the smallest positive double.
             s.count = std::numeric_limits<int>::min();
             s.flags = std::numeric_limits<unsigned int>::max();
             s.big = std::numeric_limits<unsigned long>::max();
             s.offset = QVector2D(-0.0f, 1e-7f);
             s.settings.insert("inf", QVariant(QVector4D(float(infinity), -0.0f, 1e20f, 3.0f)));
             s.settings.insert("double", QVariant(0.1));
             s.settings.insert("tiny", QVariant(5e-324));
         }},
        {"variants",
         [](Sample& s) {
             s.anything = QVariant::fromValue(Chip{text("\xc3\xb6l \"fein\""), 4});
             s.settings.insert("null", QVariant());
             s.settings.insert("list", QVariant(QStringList{"x", "y"}));
             s.settings.insert("v2", QVariant(QVector2D(1, 2)));
             s.settings.insert("v3", QVariant(QVector3D(1, 2, 3)));
             s.settings.insert("colour", QVariant(QColor(1, 2, 3)));
             s.settings.insert("bool", QVariant(true));
             // UTC keeps the written time independent of the time zone of the machine running the
             // test.
             s.settings.insert("when", QVariant(QDateTime(QDate(2026, 12, 19), QTime(14, 0), Qt::UTC)));
         }},
        {"null elements",
         [](Sample& s) {
             // Nulls stand both first and last in the list, so the separators around them are
             // compared at either end as well as next to a real element.
             s.parts.append(nullptr);
             s.parts.append(new Part(&s));
             s.parts.append(nullptr);
             s.partsById.insert(7u, nullptr);
             s.picture = QImage();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sample sample;
        c.fill(sample);
        const QByteArray tree = treeText(sample);
        EXPECT_EQ(streamed(sample), tree);
        // Written through the tree the file would have been the same.
        EXPECT_EQ(Tev::CrucBase::FileUtils::hashBytes(tree), sample.contentHash());
    }

    Glyphs glyphs;
    const QByteArray glyphText = streamed(glyphs);
    EXPECT_EQ(glyphText, treeText(glyphs));
    // Equality alone would also hold if both writers sorted by UTF-16, so the byte order is
    // checked separately.
    EXPECT_LT(glyphText.indexOf("\xef\xbd\x9e"), glyphText.indexOf("\xf0\x9f\x98\x80"));
}

TEST_F(TextWriterTest, ValuesThatCannotBeWrittenFailAsInTheTree)
{
    LogCapture quiet;
    Sample sample;
    // QVariantMap has no registered writer, which makes the failure come from the middle of an
    // otherwise ordinary object.
    sample.anything = QVariant(QVariantMap{{"a", 1}});
    const std::string expected = "serializeToNode(): cannot serialize a QVariant containing a QVariantMap";
    EXPECT_EQ(expectSerializationError<4>([&] { treeText(sample); }), expected);
    // The target exists before the failing save, so the last check can tell that an aborted save
    // leaves the old bytes in place. The message also gains the target's URL after " <", which the
    // tree text alone has no way to know.
    writeBytes(m_dir.filePath("kept.json"), "previous");
    const QUrl kept = QUrl::fromLocalFile(m_dir.filePath("kept.json"));
    EXPECT_EQ(expectSerializationError<4>([&] { saveObjectToFile(sample, kept); }),
              expected + " <" + kept.toString().toStdString());
    EXPECT_EQ(readBytes(m_dir.filePath("kept.json")), QByteArray("previous"));

    // Ill-formed UTF-8 gives the library's own error in both writers.
    for (const char* bytes : {"\xff", "a\xc3", "\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80", "ok\xe2\x9c"}) {
        // In order: a byte that never occurs in UTF-8, a two-byte sequence cut short, an encoded
        // surrogate (U+D800), an overlong slash, a code point past U+10FFFF, and a three-byte
        // sequence cut short after valid text.
        SCOPED_TRACE(bytes);
        Node node;
        node.setString("s", std::string(bytes));
        // The tree accepts the bytes in setString and fails only when the text is made, whereas
        // the streaming writer has to fail in stringValue itself. Only the messages are required
        // to agree.
        const std::string treeError = expectSerializationError<4>([&] { node.toByteArray(); });
        TextWriter writer;
        writer.beginObject();
        writer.key(std::string_view("s"));
        EXPECT_EQ(expectSerializationError<4>([&] { writer.stringValue(std::string_view(bytes)); }), treeError);
    }
    // Well-formed sequences of two, three and four bytes, and 0x7F, pass through without being
    // escaped.
    TextWriter writer;
    writer.beginArray();
    writer.stringValue(std::string_view("\xc3\xa4\xe2\x9c\x93\xf0\x9f\xa7\xb1\x7f"));
    writer.endArray();
    EXPECT_EQ(std::string(writer.data(), writer.size()), "[\"\xc3\xa4\xe2\x9c\x93\xf0\x9f\xa7\xb1\x7f\"]");
}

TEST_F(TextWriterTest, TheWriterRefusesTextTheTreeWouldNotWrite)
{
    LogCapture quiet;
    // Each case starts inside an open object. The repeated key arrives once as a string_view and
    // once as a QString, so both overloads must compare against the same previous key.
    const struct {
        const char* name;
        std::function<void(TextWriter&)> steps;
    } refused[] = {
        {"keys out of order", [](TextWriter& w) { w.key(std::string_view("b")); w.intValue(1); w.key(std::string_view("a")); }},
        {"a repeated key", [](TextWriter& w) { w.key(std::string_view("a")); w.intValue(1); w.key(QStringLiteral("a")); }},
        {"UTF-16 order", [](TextWriter& w) { w.key(text("\xf0\x9f\x98\x80")); w.intValue(1); w.key(text("\xef\xbd\x9e")); }},
        {"a value without a key", [](TextWriter& w) { w.intValue(1); }},
        {"two keys in a row", [](TextWriter& w) { w.key(std::string_view("a")); w.key(std::string_view("b")); }},
        {"an array closing an object", [](TextWriter& w) { w.endArray(); }},
        {"a key without its value", [](TextWriter& w) { w.key(std::string_view("a")); w.endObject(); }},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        TextWriter writer;
        writer.beginObject();
        // rfind with position 0 is a prefix test: the wording after "TextWriter: " may change
        // without breaking this.
        EXPECT_EQ(expectSerializationError<4>([&] { c.steps(writer); }).rfind("TextWriter: ", 0), 0u);
    }

    // Nesting is bounded as in the tree: MaxDocumentDepth levels and no more.
    TextWriter deepest;
    for (int i = 0; i < MaxDocumentDepth; ++i)
        deepest.beginArray();
    for (int i = 0; i < MaxDocumentDepth; ++i)
        deepest.endArray();
    // One byte per bracket: nested arrays get no commas, spaces or line breaks.
    EXPECT_EQ(deepest.size(), std::size_t(2 * MaxDocumentDepth));
    TextWriter deeper;
    for (int i = 0; i < MaxDocumentDepth; ++i)
        deeper.beginArray();
    EXPECT_EQ(expectSerializationError<4>([&] { deeper.beginObject(); }),
              "toByteArray(): values nested deeper than 1000");
    // A tree value inside counts the levels already open.
    TextWriter around;
    // With 999 arrays open, the object of inner is level 1000 and is accepted; it closes again,
    // leaving 999 open. The outer object of innerDeeper is then level 1000 and the one under "b"
    // would be 1001.
    for (int i = 0; i < MaxDocumentDepth - 1; ++i)
        around.beginArray();
    Node inner;
    inner.setInt("a", 1);
    inner.writeText(around);
    Node innerDeeper;
    innerDeeper.subnode("b").setInt("a", 1);
    EXPECT_EQ(expectSerializationError<4>([&] { innerDeeper.writeText(around); }),
              "toByteArray(): values nested deeper than 1000");
}

#include "textwriter_test.moc"
