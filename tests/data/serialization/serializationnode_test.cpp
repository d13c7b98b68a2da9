/*
 * Checks Node, a JSON value with typed members, first in memory and then against files. In-memory
 * tests build nodes with setters or from text and compare compact output, converted values and
 * error texts; code 3 stands for something absent and code 4 for a value of the wrong kind or
 * range. File tests share a temporary directory and cover encodings, refused documents, saves that
 * fail and limits on depth and memory. A document that cannot be loaded is an I/O error, while a
 * member that cannot be read is a serialization error, and the mutation test relies on that split.
 */
#include "DataTestSupport.h"
#include "TestClasses.h"

#include "data/serialization/ClassRegistry.h"
#include "data/serialization/SerializationNode.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>

using Tev::Data::Serialization::Node;
using namespace Tev::DataTest;

namespace {

// For the tests that touch files. Purely in-memory tests use plain TEST and do without a
// directory.
class NodeFileTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(path(name)); }
    QTemporaryDir m_dir;
};

} // namespace

TEST(SerializationNode, CompactTextHasMembersInKeyOrderAndRawUtf8)
{
    Node node;
    node.setInt("b", 1);
    node.setQString("a", QStringLiteral("\u00e4 x"));
    // Asking for a missing subnode creates it, and what is written through the returned node lands
    // in the document of its parent.
    node.subnode("c").setBool("z", false);
    EXPECT_EQ(node.toByteArray(), QByteArray("{\"a\":\"\xc3\xa4 x\",\"b\":1,\"c\":{\"z\":false}}"));
}

TEST(SerializationNode, GetSubValueConvertsAsTheLibraryDoes)
{
    Node node = parse(R"({"t": true, "f": 2.9, "i": -3, "s": "text\u0000tail", "n": null})");
    EXPECT_EQ(node.getSubValue<int>("t"), 1);
    EXPECT_EQ(node.getSubValue<int>("f"), 2);
    // A boolean reads as an int or a float, yet the table below refuses it as a double: the
    // library converts booleans for other number types but not for its own floating-point type.
    EXPECT_EQ(node.getSubValue<float>("t"), 1.0f);
    EXPECT_EQ(node.getSubValue<double>("i"), -3.0);
    EXPECT_EQ(node.getSubValue<QString>("s"), QStringLiteral("text"));

    // Wrong kinds of stored values carry the library's text.
    struct Case {
        // The read is kept as a function so that it runs, and throws, inside
        // expectSerializationError and not while the table is being built.
        std::function<void()> read;
        const char* text;
    };
    const std::vector<Case> cases = {
        {[&] { node.getSubValue<double>("t"); }, "type must be number, but is boolean"},
        {[&] { node.getSubValue<bool>("i"); }, "type must be boolean, but is number"},
        {[&] { node.getSubValue<QString>("n"); }, "type must be string, but is null"},
        {[&] { node.findInt("s"); }, "type must be number, but is string"},
    };
    for (const Case& c : cases)
        EXPECT_NE(expectSerializationError<4>(c.read).find(c.text), std::string::npos) << c.text;

    EXPECT_EQ(expectSerializationError<3>([&] { node.getSubValue<int>("missing"); }),
              "getSubValue(): key not found: missing");
    // A name is no index: asking an array for "0" reports a missing key although the array has a
    // first element.
    Node array = parse("[1, 2]");
    EXPECT_EQ(expectSerializationError<3>([&] { array.getSubValue<int>("0"); }), "getSubValue(): key not found: 0");
}

// Found by fuzzing the settings file: a fraction beyond the range of the
// whole number it is read as has no value of it (the conversion was
// undefined); it is a serialization error. Fractions within it are cut.
TEST(SerializationNode, AFractionBeyondTheRangeOfAWholeNumberIsASerializationError)
{
    // The range is judged after the fraction is cut. 2147483647.5 becomes 2147483647 and fits, and
    // -2147483648.9 becomes -2147483648 and fits. 2147483648.0 and -2147483649.0 are one past
    // either end, and -1.5 becomes -1, which no unsigned type holds.
    Node node = parse(R"({"huge": 1.1333e105, "big": 2147483648.0, "top": 2147483647.5, "low": -2147483649.0,
                          "negative": -1.5, "bottom": -2147483648.9, "word": 4294967295.0})");
    EXPECT_EQ(node.getSubValue<int>("top"), 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int, and the minus sign would be
    // applied only after that literal had its type.
    EXPECT_EQ(node.getSubValue<int>("bottom"), -2147483647 - 1);
    EXPECT_EQ(node.getSubValue<unsigned int>("word"), 4294967295u);
    for (const char* name : {"huge", "big", "low"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(expectSerializationError<4>([&] { node.getSubValue<int>(QString::fromLatin1(name)); })
                      .find("is beyond the range of the whole number it stands for"),
                  std::string::npos);
    }
    EXPECT_NE(expectSerializationError<4>([&] { node.getSubValue<unsigned int>("negative"); })
                  .find("is beyond the range"),
              std::string::npos);
    // findInt takes another way in than getSubValue and must apply the same range check.
    EXPECT_NE(expectSerializationError<4>([&] { node.findInt("huge"); }).find("is beyond the range"), std::string::npos);
}

// A whole number beyond the range of the type it is read as was wrapped into
// it (4294967596 read as an int was 300, -1 read unsigned was its largest
// value): it has no value of the type and is refused as a fraction beyond it is.
TEST(SerializationNode, AWholeNumberBeyondTheRangeOfItsTypeIsASerializationError)
{
    // The members come in pairs around each bound: the last value that fits and the first that
    // does not, such as 4294967295 and 4294967296 for unsigned int.
    Node node = parse(R"({"wraps": 4294967596, "intTop": 2147483647, "intPastTop": 2147483648,
                          "intBottom": -2147483648, "intPastBottom": -2147483649, "minusOne": -1,
                          "uintTop": 4294967295, "uintPastTop": 4294967296, "ulongTop": 18446744073709551615,
                          "int64Bottom": -9223372036854775808})");
    EXPECT_EQ(node.getSubValue<int>("intTop"), 2147483647);
    EXPECT_EQ(node.getSubValue<int>("intBottom"), -2147483647 - 1);
    EXPECT_EQ(*node.findInt("minusOne"), -1);
    EXPECT_EQ(node.getSubValue<unsigned int>("uintTop"), 4294967295u);
    // These two expectations need an unsigned long of 64 bits.
    EXPECT_EQ(node.getSubValue<unsigned long>("uintPastTop"), 4294967296ul);
    EXPECT_EQ(node.getSubValue<unsigned long>("ulongTop"), 18446744073709551615ul);
    // The number refused as an int reads exactly as a double, so the refusal belongs to the type
    // asked for and not to the stored value.
    EXPECT_EQ(node.getSubValue<double>("wraps"), 4294967596.0);

    struct Case {
        const char* name;
        std::function<void()> read;
    };
    // Covers signed, unsigned and long targets from both ends, and findInt beside getSubValue. The
    // name only labels a failure; the member that is read is named inside the function.
    const std::vector<Case> cases = {
        {"wraps", [&] { node.getSubValue<int>("wraps"); }},
        {"wraps (find)", [&] { node.findInt("wraps"); }},
        {"intPastTop", [&] { node.getSubValue<int>("intPastTop"); }},
        {"intPastBottom", [&] { node.getSubValue<int>("intPastBottom"); }},
        {"ulongTop", [&] { node.getSubValue<int>("ulongTop"); }},
        {"int64Bottom", [&] { node.getSubValue<int>("int64Bottom"); }},
        {"wraps unsigned", [&] { node.getSubValue<unsigned int>("wraps"); }},
        {"uintPastTop", [&] { node.getSubValue<unsigned int>("uintPastTop"); }},
        {"minusOne unsigned", [&] { node.getSubValue<unsigned int>("minusOne"); }},
        {"minusOne unsigned long", [&] { node.getSubValue<unsigned long>("minusOne"); }},
        {"int64Bottom unsigned long", [&] { node.getSubValue<unsigned long>("int64Bottom"); }},
    };
    for (const Case& c : cases) {
        EXPECT_NE(expectSerializationError<4>(c.read).find("is beyond the range of the whole number it stands for"),
                  std::string::npos)
            << c.name;
    }
}

// A number past the largest float read as a float became infinite.
TEST(SerializationNode, ANumberBeyondTheRangeOfAFloatIsASerializationError)
{
    // top is the largest float written out as a double, so it still fits. Only numbers too large
    // in magnitude are refused: 1e-300 is too small for a float and reads as 0.
    Node node = parse(R"({"top": 3.4028234663852886e38, "huge": 1e300, "minusHuge": -1e39, "tiny": 1e-300})");
    EXPECT_EQ(node.getSubValue<float>("top"), std::numeric_limits<float>::max());
    EXPECT_EQ(node.getSubValue<float>("tiny"), 0.0f);
    EXPECT_EQ(node.getSubValue<double>("huge"), 1e300);
    for (const char* name : {"huge", "minusHuge"}) {
        EXPECT_NE(expectSerializationError<4>([&] { node.getSubValue<float>(name); }).find("beyond the range of a float"),
                  std::string::npos)
            << name;
    }
}

TEST(SerializationNode, FindReturnsNullOnlyForAbsentMembers)
{
    Node node = parse(R"({"nullptr": false, "n": 4, "s": "x"})");
    // Presence and value are separate answers. The member is there, so the result is not null, and
    // what it points to is false. ASSERT keeps the next line from dereferencing null.
    ASSERT_NE(node.findBool("nullptr"), nullptr);
    EXPECT_FALSE(*node.findBool("nullptr"));
    EXPECT_EQ(*node.findInt("n"), 4);
    EXPECT_EQ(*node.findQString("s"), QStringLiteral("x"));
    EXPECT_EQ(node.findInt("absent"), nullptr);
    EXPECT_EQ(node.childNode("absent"), nullptr);
}

TEST(SerializationNode, FloatMembersStoreTheWidenedFloat)
{
    Tev::Test::ScopedLocale locale(Tev::Test::commaDecimalLocale());
    // Without a locale that uses a decimal comma the checks below would pass without testing it,
    // so the test stops here instead.
    ASSERT_TRUE(locale.available());
    Node node;
    node.setFloat("f", 0.1f);
    node.setDouble("d", 0.5);
    EXPECT_EQ(node.getSubValue<float>("f"), 0.1f);
    // Reading the member as a double gives the widened float, 0.10000000149011612, and not 0.1.
    // Narrowed to a float again it is exactly 0.1f, as the line before checks.
    EXPECT_EQ(node.getSubValue<double>("f"), double(0.1f));
    EXPECT_EQ(node.toByteArray(), QByteArray("{\"d\":0.5,\"f\":0.10000000149011612}"));
    EXPECT_EQ(parse("{\"v\": 1.25}").getSubValue<double>("v"), 1.25);
}

TEST(SerializationNode, SubnodeRenameAndClassInformation)
{
    Node node;
    // inner is a view into the document of node and not a copy: the x set through it shows up in
    // the text of node.
    Node inner = node.subnode("inner");
    inner.setInt("x", 1);
    EXPECT_EQ(node.toByteArray(), QByteArray("{\"inner\":{\"x\":1}}"));

    node.setInt("target", 5);
    // A rename without a source must leave the target alone, so the 5 is checked before the next
    // rename replaces it. That one overwrites target and removes the name inner.
    EXPECT_FALSE(node.renameSubnode("absent", "target"));
    EXPECT_EQ(node.getSubValue<int>("target"), 5);
    EXPECT_TRUE(node.renameSubnode("inner", "target"));
    EXPECT_EQ(node.toByteArray(), QByteArray("{\"target\":{\"x\":1}}"));

    Node unknown;
    // A class without a declared version is written with its name alone and no classVersion
    // member.
    unknown.writeClassInfo("Not::Declared");
    EXPECT_EQ(unknown.toByteArray(), QByteArray("{\"className\":\"Not::Declared\"}"));
    // Has to come before writeClassInfo, which looks the version up by class name and writes the
    // 300.
    Tev::Data::declareClassVersion("NodeTest::Versioned", 300);
    Node versioned;
    versioned.writeClassInfo("NodeTest::Versioned");
    EXPECT_EQ(versioned.toByteArray(), QByteArray("{\"className\":\"NodeTest::Versioned\",\"classVersion\":300}"));
    EXPECT_EQ(versioned.getClassName(), QStringLiteral("NodeTest::Versioned"));
    EXPECT_EQ(expectSerializationError<3>([&] { node.getClassName(); }),
              "getClassName(): cannot find attribute: className");
}

TEST(SerializationNode, ValuesOfTheWrongKindAreSerializationErrors)
{
    // Updaters rewrite documents from outside: a member of an unexpected kind
    // must not escape as a foreign exception.
    Node node = parse(R"({"s": "text", "a": [1]})");
    // A node on the string "text". Using it as an object or an array makes the JSON library throw
    // its own type errors, which must come out as serialization errors with code 4.
    Node text = node.subnode("s");
    EXPECT_NE(expectSerializationError<4>([&] { text.subnode("x"); })
                  .find("cannot use operator[] with a string argument with string"),
              std::string::npos);
    EXPECT_NE(expectSerializationError<4>([&] { text.setInt("x", 1); }).find("type_error.305"), std::string::npos);
    EXPECT_NE(expectSerializationError<4>([&] { text.append(Node()); }).find("cannot use push_back() with string"),
              std::string::npos);
    Node array = node.subnode("a");
    // The array has one element, so index 0 is good and index 5 is not.
    EXPECT_NE(expectSerializationError<4>([&] { array.swapArrayItems(0, 5); }).find("array index 5 is out of range"),
              std::string::npos);
    // Swapping an item with itself would change nothing, yet the kind of the value is still
    // checked.
    EXPECT_NE(expectSerializationError<4>([&] { text.swapArrayItems(0, 0); }).find("cannot use at() with string"),
              std::string::npos);
}

TEST(SerializationNode, ArraysOfTypedValues)
{
    Node node;
    // The returned node is the array under value and not the list object around it, so appended
    // elements land next to className.
    Node array = node.createValueSubnode("list", "ListClass");
    for (int i = 0; i < 3; ++i) {
        // create() makes an element that stands apart from node; it becomes part of the document
        // with append.
        Node element = node.create();
        element.setInt("v", i);
        array.append(element);
    }
    EXPECT_EQ(node.toByteArray(),
              QByteArray("{\"list\":{\"className\":\"ListClass\",\"value\":[{\"v\":0},{\"v\":1},{\"v\":2}]}}"));

    std::vector<int> seen;
    // Checks the class name of the list first and then hands out the array under value. The three
    // failures below follow that order: no such member, another class, no value.
    Node found = node.findArraySubnode("list", "ListClass");
    found.forEachArrayItem([&seen](Node& element) { seen.push_back(element.getSubValue<int>("v")); });
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));

    // The node found shares the document, so the swap is made on the stored array.
    found.swapArrayItems(0, 2);
    EXPECT_EQ(found.toByteArray(), QByteArray("[{\"v\":2},{\"v\":1},{\"v\":0}]"));

    EXPECT_EQ(expectSerializationError<3>([&] { node.findArraySubnode("other", "ListClass"); }),
              "findArraySubnode(): node not found");
    EXPECT_EQ(expectSerializationError<4>([&] { node.findArraySubnode("list", "Another"); }),
              "checkClassInfo(): wrong type: expected Another got ListClass");
    Node noValue = parse(R"({"list": {"className": "ListClass"}})");
    EXPECT_EQ(expectSerializationError<3>([&] { noValue.findArraySubnode("list", "ListClass"); }),
              "findArraySubnode(): value not found");
    // Asking is lenient by default: a list without its value counts as absent. With true as the
    // third argument the same node throws.
    EXPECT_FALSE(noValue.hasArraySubnode("list", "ListClass"));
    EXPECT_THROW(noValue.hasArraySubnode("list", "ListClass", true), Tev::Exception::Data::SerializationException);
    EXPECT_TRUE(node.hasArraySubnode("list", "ListClass"));
}

// Builds the same list twice, once by copying elements in and once by moving them, and compares
// the texts. The middle element is moved while another node still refers to its document.
TEST(SerializationNode, MovedArrayElementsEqualCopiedOnes)
{
    Node copied;
    Node moved;
    Node copiedArray = copied.createValueSubnode("list", "ListClass");
    Node movedArray = moved.createValueSubnode("list", "ListClass");
    for (int i = 0; i < 3; ++i) {
        Node element = copied.create();
        element.subnode("inner").setInt("v", i);
        copiedArray.append(element);
        Node other = moved.create();
        // A node still held on the element's document: the element is copied.
        Node inner = other.subnode("inner");
        inner.setInt("v", i);
        if (i == 1) {
            movedArray.append(std::move(other));
            // If the moved element still shared its document with inner, the second entry would
            // now say 99 where the copied list says 1.
            inner.setInt("v", 99); // writes into the element's own document only
        } else {
            // The node returned by subnode is gone at the end of its statement, so nothing but
            // alone refers to the document when it is moved.
            Node alone = moved.create();
            alone.subnode("inner").setInt("v", i);
            movedArray.append(std::move(alone));
        }
    }
    EXPECT_EQ(moved.toByteArray(), copied.toByteArray());
}

TEST_F(NodeFileTest, DocumentsLoadInEveryEncodingTheyMayBeWrittenIn)
{
    // One letter of two and one of three UTF-8 bytes. The UTF-16 case takes the units in the byte
    // order of the machine, two bytes each, so its FF FE mark fits a little-endian one. In the
    // invalid case C3 announces a second byte, but the bracket is none: C3 becomes the replacement
    // character and the bracket stays.
    const QString text = QStringLiteral("{\"a\":\"\u00e4\u20ac\"}");
    const struct {
        const char* name;
        QByteArray bytes;
        QString expected;
    } cases[] = {
        {"utf8", text.toUtf8(), QStringLiteral("\u00e4\u20ac")},
        {"utf8 with mark", QByteArray("\xEF\xBB\xBF") + text.toUtf8(), QStringLiteral("\u00e4\u20ac")},
        {"utf16le with mark", QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2),
         QStringLiteral("\u00e4\u20ac")},
        // Invalid sequences read as replacement characters, as they always have.
        {"invalid utf8", QByteArray("{\"a\":\"x\xC3(\"}"), QStringLiteral("x\uFFFD(")},
    };
    for (const auto& c : cases) {
        QFile file(path(QStringLiteral("doc.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        // Closing writes out what is still buffered, so the load sees the whole text.
        file.close();
        const Node node = Node::load(url(QStringLiteral("doc.json")));
        EXPECT_EQ(node.getSubValue<QString>("a"), c.expected) << c.name;
    }
}

TEST(SerializationNode, ArrayWalksReportTheFailingIndex)
{
    Node node = parse(R"([{"v": 1}, {"w": 2}])");
    // The first element has a v and passes. The second has none, and the walk adds its index, so
    // the text ends in <1.
    const std::string text =
        expectSerializationError<3>([&] { node.forEachArrayItem([](Node& e) { e.getSubValue<int>("v"); }); });
    EXPECT_EQ(text, "getSubValue(): key not found: v <1");

    int calls = 0;
    // An empty object is walked like an empty array, without a call. An object with members is
    // refused before the first call, which is why calls is still 0 at the end.
    parse("{\"a\": {}}").subnode("a").forEachArrayItem([&calls](Node&) { ++calls; });
    EXPECT_EQ(calls, 0);
    Node object = parse(R"({"a": 1})");
    EXPECT_THROW(object.forEachArrayItem([&calls](Node&) { ++calls; }), Tev::Exception::Data::SerializationException);
    EXPECT_EQ(calls, 0);
}

TEST(SerializationNode, ForEachChildCreatesObjectsFromPrivateCopies)
{
    // This test has no fixture to declare the types for it, and Part can be created only once it
    // is declared.
    declareTestTypes();
    // The mere presence of a nullptr member makes the object null, even with the value false.
    Node node = parse(R"([{"nullptr": false}, {"className": "Tev::DataTest::Part", "Fields": {}}])");
    std::vector<QString> classes;
    node.forEachChild([&classes](Node& element, Node::ObjectPtr object) {
        // The object may be null, so it is checked before its class is asked for.
        classes.push_back(object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("null"));
        // element is a copy made for this call, so the member written here must not show up in
        // node, as the search for "touched" confirms.
        element.setInt("touched", 1);
    });
    EXPECT_EQ(classes, (std::vector<QString>{"null", "Tev::DataTest::Part"}));
    EXPECT_EQ(node.toByteArray().indexOf("touched"), -1);

    Node nameless = parse(R"([{"Fields": {}}])");
    // Unlike forEachArrayItem, this walk adds no index: the text ends with the message itself.
    EXPECT_EQ(expectSerializationError<3>([&] { nameless.forEachChild([](Node&, Node::ObjectPtr) {}); }),
              "getClassName(): cannot find attribute: className");
    Node unknown = parse(R"([{"className": "No::Such"}])");
    EXPECT_EQ(expectSerializationError<8>([&] { unknown.forEachChild([](Node&, Node::ObjectPtr) {}); }),
              "newInstance(): Class No::Such is not declared.");
}

TEST_F(NodeFileTest, LoadRejectsEmptyMissingAndMalformedDocuments)
{
    struct Case {
        const char* text;
        int code;
    };
    // The first three parse but hold nothing and give code 1. The others are not complete JSON and
    // give code 5, with the text of the parser behind the file name.
    const std::vector<Case> cases = {{"{}", 1}, {"[]", 1}, {"null", 1}, {"", 5}, {"{\"a\":", 5}, {"{x}", 5}};
    for (const Case& c : cases) {
        writeBytes(path("doc.json"), c.text);
        const std::string urlText = url("doc.json").toString().toStdString();
        if (c.code == 1) {
            EXPECT_EQ(expectIOError<1>([&] { Node::load(url("doc.json")); }),
                      "load(): unknown error while reading file: " + urlText)
                << c.text;
        } else {
            const std::string text = expectIOError<5>([&] { Node::load(url("doc.json")); });
            EXPECT_EQ(text.rfind("load(): error while reading file: " + urlText + ", [json.exception.parse_error", 0),
                      0u)
                << text;
        }
    }
    // A bare number is a document too; only null and empty containers count as nothing.
    writeBytes(path("number.json"), "42");
    EXPECT_EQ(Node::load(url("number.json")).toByteArray(), QByteArray("42"));

    // The words in the brackets are left open, so the test pins the text before them and the
    // closing bracket.
    const std::string missing = expectIOError<0>([&] { Node::load(url("absent.json")); });
    EXPECT_EQ(missing.rfind("load(): cannot open file: " + url("absent.json").toString().toStdString() + " (", 0), 0u);
    EXPECT_EQ(missing.back(), ')');
}

// A name twice in one object, at any depth, makes a document that asks for
// it refuse to load; colons, quotes and escapes inside texts are no members,
// and the same name in two objects is no repetition.
TEST_F(NodeFileTest, RepeatedNamesAreRefusedWhereAsked)
{
    struct Case {
        const char* text;
        bool repeated;
    };
    // The third text has a colon and escaped quotes inside strings, and the name a in several
    // separate objects. The fourth puts spaces before a colon and writes one as an escape inside a
    // string.
    const Case cases[] = {
        {R"({"assets":{"value":[1,2]},"assets":{"value":[]}})", true},
        {R"({"a":{"b":[{"c":1,"d":2,"c":3}]}})", true},
        {R"({"a":"x:y","b":"say \":\" \\","c":{"a":1},"d":[{"a":1},{"a":2}]})", false},
        {"{\"a\" : 1 ,\n \"b\":\"\\u003a\"}", false},
    };
    // Refusing repeated names is a choice of the caller: default limits load all four texts.
    Node::Limits refusing;
    refusing.refuseRepeatedNames = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        writeBytes(path("doc.json"), c.text);
        // Read as before where nobody asks: the parser keeps the last.
        EXPECT_NO_THROW(Node::load(url("doc.json"), Node::Limits()));
        if (!c.repeated) {
            EXPECT_NO_THROW(Node::load(url("doc.json"), refusing));
            continue;
        }
        // The JSON itself is well formed here, so the message gives its own reason and no parser
        // text.
        EXPECT_EQ(expectIOError<5>([&] { Node::load(url("doc.json"), refusing); }),
                  "load(): error while reading file: " + url("doc.json").toString().toStdString()
                      + ", an object names one member twice, so the file reads two ways");
    }
}

TEST_F(NodeFileTest, DocumentsAreUtf8WhateverTheLocale)
{
    // Neither reading nor writing may go through the locale encoding: under "C", ä and ✓ could be
    // lost. The mark at the start of the file is accepted on loading and not written again on
    // saving.
    Tev::Test::ScopedLocale locale("C");
    writeBytes(path("doc.json"), "\xef\xbb\xbf{\"s\":\"\xc3\xa4\xe2\x9c\x93\"}");
    Node node = Node::load(url("doc.json"));
    EXPECT_EQ(node.getSubValue<QString>("s"), QStringLiteral("\u00e4\u2713"));
    node.save(url("out.json"));
    EXPECT_EQ(readBytes(path("out.json")), QByteArray("{\"s\":\"\xc3\xa4\xe2\x9c\x93\"}"));
}

TEST_F(NodeFileTest, FailedSavesLeaveThePreviousFileIntact)
{
    writeBytes(path("doc.json"), "previous");

    // The text cannot be produced after the save file was opened: nothing is committed.
    Node invalid;
    // These two bytes are not valid UTF-8. The setter takes them as they are, and the failure
    // comes when the text is produced.
    invalid.setString("s", std::string("\xff\xfe"));
    expectSerializationError<4>([&] { invalid.save(url("doc.json")); });
    EXPECT_EQ(readBytes(path("doc.json")), QByteArray("previous"));
    // A single entry means that the temporary file of the failed save is gone as well.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"doc.json"});


    // A file used as a folder cannot hold the temporary file, even for root.
    Node node;
    node.setInt("a", 1);
    const QUrl impossible = url("doc.json/inner.json");
    const std::string text = expectIOError<0>([&] { node.save(impossible); });
    EXPECT_EQ(text.rfind("save(): cannot open file: " + impossible.toString().toStdString() + " (", 0), 0u);
    EXPECT_EQ(readBytes(path("doc.json")), QByteArray("previous"));
}

// A mutated document either loads into a value that writes and reads back to
// the same text, or fails with the I/O error of the loader; reading members of
// what loaded fails, if at all, with the serialization error.
TEST_F(NodeFileTest, MutatedDocumentsReadBackOrFailWithTheLoadError)
{
    const QByteArray document =
        R"({"a":{"className":"QString","value":"x"},"b":[1,2.5,true,null],"c":{"nullptr":true},"d":"\u00e4"})";
    QRandomGenerator random(1234);
    int loaded = 0;
    int refused = 0;
    for (int round = 0; round < 400; ++round) {
        QByteArray bytes = document;
        if (round < 100) {
            // The document is 97 bytes long, so rounds 0 to 96 try each shorter length once and
            // rounds 97 to 99 start again at 0, 1 and 2. A cut object cannot parse, so these 100
            // rounds are refused.
            bytes.truncate(round % document.size());
        } else {
            // One to four bytes are overwritten with arbitrary values, which can also break the
            // UTF-8 of the text.
            const int edits = 1 + int(random.bounded(4));
            for (int e = 0; e < edits; ++e)
                bytes[int(random.bounded(bytes.size()))] = char(random.bounded(256));
        }
        SCOPED_TRACE(bytes.toStdString());
        writeBytes(path("doc.json"), bytes);
        std::unique_ptr<Node> node;
        try {
            // Only the I/O error is caught. Another exception leaves the test body and fails the
            // test.
            node = std::make_unique<Node>(Node::load(url("doc.json")));
        } catch (const Tev::Exception::IOException& error) {
            ++refused;
            EXPECT_EQ(std::string(error.what()).rfind("load(): ", 0), 0u) << error.what();
            continue;
        }
        ++loaded;
        const QByteArray text = node->toByteArray();
        writeBytes(path("again.json"), text);
        // The first output may differ from the mutated input, for instance in its spacing. From
        // then on loading and writing must reproduce the same text.
        EXPECT_EQ(Node::load(url("again.json")).toByteArray(), text);
        try {
            // The mutation may have renamed a or changed its kind, so it can be absent, and both
            // reads may throw the serialization error that the empty handler accepts.
            if (std::unique_ptr<Node> a = node->childNode("a"))
                a->getClassName();
            node->findQString("d");
        } catch (const Tev::Exception::Data::SerializationException&) {
        }
    }
    EXPECT_GT(loaded, 20);
    EXPECT_GT(refused, 100);
}

namespace {

// nestedArrays(3) is [[[]]], so depth counts the brackets open at the innermost point.
QByteArray nestedArrays(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

// nestedObjects(2) is {"a":{"a":1}}. The innermost value is a plain number, which adds no level of
// its own.
QByteArray nestedObjects(int depth)
{
    QByteArray bytes;
    for (int i = 0; i < depth; ++i)
        bytes += "{\"a\":";
    return bytes + "1" + QByteArray(depth, '}');
}

} // namespace

TEST_F(NodeFileTest, DocumentsNestedTooDeeplyAreRefused)
{
    using Tev::Data::Serialization::MaxDocumentDepth;
    // The limit itself still loads and is written back unchanged; the first case below is one
    // level more and fails.
    writeBytes(path("deepest.json"), nestedArrays(MaxDocumentDepth));
    EXPECT_EQ(Node::load(url("deepest.json")).toByteArray(), nestedArrays(MaxDocumentDepth));

    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"one level more", nestedArrays(MaxDocumentDepth + 1)},
        {"20000 arrays", nestedArrays(20000)},
        {"20000 objects", nestedObjects(20000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path("deep.json"), c.bytes);
        const std::string text = expectIOError<5>([&] { Node::load(url("deep.json")); });
        EXPECT_NE(text.find("nested deeper than 1000"), std::string::npos) << text;
    }

    // A value built in memory is refused before it is written out.
    Node root;
    Node* level = &root;
    std::vector<Node> levels;
    // level points into this vector. Growing it would move the nodes and leave that pointer
    // dangling, so the room for all 20000 is taken in advance.
    levels.reserve(20000);
    for (int i = 0; i < 20000; ++i) {
        levels.push_back(level->subnode("a"));
        level = &levels.back();
    }
    level->setInt("v", 1);
    writeBytes(path("kept.json"), "previous");
    // The same limit gives a serialization error with code 4 on saving, where loading gives an I/O
    // error with code 5. The previous file stays in place.
    const std::string text = expectSerializationError<4>([&] { root.save(url("kept.json")); });
    EXPECT_NE(text.find("nested deeper than 1000"), std::string::npos) << text;
    EXPECT_EQ(readBytes(path("kept.json")), QByteArray("previous"));
}

// Memory runs out while a large document is read: the loader reports its I/O
// error and no bare allocation failure escapes to the caller.
TEST_F(NodeFileTest, RunningOutOfMemoryWhileLoadingIsTheLoadError)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves far more address space than the limit leaves";
#endif
    {
        // Reading 64 MB of JSON as text takes more than twice that.
        const QByteArray big = "[\"" + QByteArray(64 << 20, 'x') + "\"]";
        // The block ends after the write and frees the text, so it does not take up address space
        // when the limit is set.
        writeBytes(path("big.json"), big);
    }
    const QUrl big = url("big.json");
    // The statement runs in a child process, so the limit of 96 MB does not touch the other tests.
    // Its exit code tells the outcomes apart: 0 for the I/O error, 1 for a load that succeeded, 2
    // for a bare bad_alloc and 3 for another exception. _Exit leaves at once, without destructors
    // that would run under the limit.
    EXPECT_EXIT(
        {
            Tev::Test::limitAddressSpace(std::uint64_t(96) << 20);
            int code = 3;
            try {
                Node::load(big);
                code = 1;
            } catch (const Tev::Exception::IOException&) {
                code = 0;
            } catch (const std::bad_alloc&) {
                code = 2;
            } catch (...) {
            }
            std::_Exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}
