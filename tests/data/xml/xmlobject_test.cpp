/*
 * Reads XML text into a tree of documents, packages and nodes, writes such trees back, and checks
 * values, error codes and messages on the way. Most tests go through the helpers read() and
 * write(), which build a reader or writer for one call and leave the tree in a root owned by the
 * test. Inputs come either from the fixture file or from text put together by documentWith(),
 * whose line numbers the error checks rely on. Element factories extend what the containers
 * accept, and the later tests push damaged, very deep, entity-bearing and very large input through
 * the same calls.
 */
#include "DocumentTree.h"

#include "core/progress/ProgressTask.h"
#include "data/tree/IElementFactory.h"
#include "data/xml/XmlObjectReader.h"
#include "data/xml/XmlObjectWriter.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>

using namespace Tev::DataTest;

namespace {

// The expectation does not stop the caller: if the file cannot be opened, an empty array comes
// back and the test goes on to fail at its own read.
QByteArray fixture()
{
    QFile file(Tev::Test::dataPath(QStringLiteral("data/xmlobject/documents.xml")));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// Auto-formatting with an indent of 4 has to match the layout of the fixture file, because the
// round-trip test compares bytes. The optional callback runs after the formatting is set and
// before anything is written, so it can add filters or override the layout. Left out, it is an
// empty std::function, which tests false and is skipped.
QByteArray write(BaseObject& root, const std::function<void(XmlObjectWriter&)>& configure = {})
{
    QByteArray bytes;
    XmlObjectWriter writer(&bytes);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(4);
    if (configure)
        configure(writer);
    EXPECT_TRUE(writeXmlDocument(writer, root));
    return bytes;
}

// Carries code and message out by value, since the reader that produced them is gone when read()
// returns.
struct ReadResult {
    int code;
    QString message;
};

// The message is filled in only for a nonzero code, so a successful read gives {0, ""}. What was
// read stays in the caller's root, which outlives the reader.
ReadResult read(const QString& text, BaseObject& root, const ElementFactories& factories = {})
{
    XmlObjectReader reader(text, factories);
    const int code = readXmlDocument(reader, root);
    return {code, code ? reader.errorString() : QString()};
}

// Wraps package members in the whole document.
QString documentWith(const QString& packageBody)
{
    return QStringLiteral("<documents><packages><package>") + packageBody +
           QStringLiteral("</package></packages></documents>");
}

} // namespace

TEST(XmlObjectTest, ADocumentReadsBackAndWritesTheSameBytes)
{
    // Stays in force for the whole test, so both parsing and writing of fractions such as 0.1 and
    // -1.5 have to keep the dot while the locale asks for a comma.
    Tev::Test::ScopedLocale locale(Tev::Test::commaDecimalLocale());
    const QByteArray original = fixture();
    DocumentRoot root;
    XmlObjectReader reader(QString::fromUtf8(original));
    ASSERT_EQ(readXmlDocument(reader, root), 0) << reader.errorString().toStdString();

    // Asserted rather than expected: the elements are dereferenced right after, and a shorter list
    // would give nothing valid to refer to.
    ASSERT_EQ(root.packages.count(), 2u);
    Package& first = *root.packages.elementAt(0);
    EXPECT_EQ(first.uid.value(), 7u);
    EXPECT_EQ(first.label.value(), "Wall & floor \xc3\xbc");
    EXPECT_EQ(first.weight.value(), 0.1f);
    EXPECT_FALSE(first.enabled.value());
    EXPECT_EQ(first.size.value(), (Vec<int, 2>{{512, -256}}));
    EXPECT_EQ(first.color.value(), (Vec<float, 3>{{0.5f, 1.0f, 0.25f}}));
    ASSERT_EQ(first.nodes.count(), 2u);
    EXPECT_EQ(first.nodes.elementAt(0)->name.value(), "first");
    // 4294967295 is 2^32 - 1, the top of the unsigned 32-bit range; a conversion through a signed
    // 32-bit integer could not deliver it.
    EXPECT_EQ(first.nodes.elementAt(1)->uid.value(), 4294967295u);
    // The parent of a list element is the list member itself, not the package around it. The same
    // holds below for the union and the alternative it holds.
    EXPECT_EQ(first.nodes.elementAt(1)->parent(), &first.nodes);
    auto* constant = dynamic_cast<ConstFloat*>(first.value.held());
    ASSERT_NE(constant, nullptr);
    EXPECT_EQ(constant->value.value(), -1.5f);
    EXPECT_EQ(constant->parent(), &first.value);
    Package& second = *root.packages.elementAt(1);
    EXPECT_TRUE(second.enabled.value()); // missing optional member keeps its default
    EXPECT_EQ(second.value.held(), nullptr);
    EXPECT_TRUE(second.uid.isAttachedToRoot());

    // Two round trips: the written bytes must equal the fixture, and reading them into a fresh
    // root and writing again must change nothing. The first comparison goes through std::string so
    // that a mismatch is printed as text.
    const QByteArray written = write(root);
    EXPECT_EQ(written.toStdString(), original.toStdString());
    DocumentRoot again;
    ASSERT_EQ(read(QString::fromUtf8(written), again).code, 0);
    EXPECT_EQ(write(again), written);
}

TEST(XmlObjectTest, ValueFiltersApplyByMask)
{
    DocumentRoot root;
    ASSERT_EQ(read(QString::fromUtf8(fixture()), root).code, 0);
    const QByteArray bytes = write(root, [](XmlObjectWriter& writer) {
        writer.addValueFilter(MemberMeta::FilePathValue, [](const QString& v) { return QStringLiteral("/abs/") + v; });
        writer.addValueFilter(MemberMeta::UrlValue, [](const QString& v) { return v.toUpper(); });
        // Mask 0 reaches plain members such as uid and label as well as the path and the URL, so
        // those two pass through two filters. For the path, "textures/wall.png" gains "/abs/" in
        // front and "!" behind, which gives the same text in either order.
        writer.addValueFilter(0, [](const QString& v) { return v + QStringLiteral("!"); });
    });
    EXPECT_TRUE(bytes.contains("<filepath v=\"/abs/textures/wall.png!\"/>"));
    EXPECT_TRUE(bytes.contains("<url v=\"PKG://LIB?UID=3!\"/>"));
    EXPECT_TRUE(bytes.contains("<uid v=\"7!\"/>"));
    // A filtered value still gets XML escaping: the ampersand of the label leaves as &amp;.
    EXPECT_TRUE(bytes.contains("<label v=\"Wall &amp; floor \xc3\xbc!\"/>"));
}

TEST(XmlObjectTest, MalformedDocumentsFailWithTheirCodeAndPosition)
{
    // An empty message pattern means that only the code is compared; the message must still not be
    // empty.
    struct Case {
        const char* what;
        QString text;
        int code;
        QString message; // a regular expression
    };
    // arg() replaces %1 with the expected line, while the column may be any number. The
    // parentheses are escaped because the text becomes part of a regular expression.
    const QString position = QStringLiteral("\\(line=%1, column=\\d+\\)");
    const std::vector<Case> cases = {
        {"bad root", QStringLiteral("<?xml version=\"1.0\"?>\n<package/>"), 5,
         QStringLiteral("^Reading Xml Error: Bad root$")},
        {"required member missing",
         QStringLiteral("<documents>\n<packages>\n<package>\n<value/>\n</package>\n</packages>\n</documents>"), 6,
         QStringLiteral("^Reading Xml Error: invalid member package ") + position.arg(5) + "$"},
        {"attribute without v", documentWith(QStringLiteral("<uid x=\"1\"/><value/>")), 7,
         QStringLiteral("^Reading Xml Error: Attribute 'v' not found ") + position.arg(1) + "$"},
        {"attribute with content", documentWith(QStringLiteral("<uid v=\"1\">1</uid><value/>")), 3,
         QStringLiteral("^Reading Xml Error: Invalid End Element ") + position.arg(1) + "$"},
        {"attribute with a child", documentWith(QStringLiteral("<uid v=\"1\"><x/></uid><value/>")), 3,
         QStringLiteral("^Reading Xml Error: Invalid End Element ")},
        {"comment between members", documentWith(QStringLiteral("<value/><uid v=\"1\"/><!-- c --><label v=\"x\"/>")), 3,
         QStringLiteral("^Reading Xml Error: Invalid End Element ")},
        {"two union alternatives",
         documentWith(QStringLiteral("<uid v=\"1\"/><value><consttext><text v=\"a\"/></consttext>"
                                     "<constfloat><float v=\"1\"/></constfloat></value>")),
         3, QStringLiteral("^Reading Xml Error: Invalid End Element ")},
        {"number that does not parse", documentWith(QStringLiteral("\n<uid v=\"12x\"/><value/>")), 8,
         QStringLiteral("^Reading Xml Error: Invalid value '12x' of element 'uid' ") + position.arg(2) + "$"},
        {"float that does not parse",
         documentWith(QStringLiteral("<uid v=\"1\"/><value><constfloat><float v=\"1,5\"/></constfloat></value>")), 8,
         QStringLiteral("^Reading Xml Error: Invalid value '1,5' of element 'float' ")},
        {"truncated", QStringLiteral("<documents><packages><package><uid v=\"1\"/>"),
         int(QXmlStreamReader::PrematureEndOfDocumentError), QString()},
        {"mismatched tags", documentWith(QStringLiteral("<uid v=\"1\"/><value></valu>")),
         int(QXmlStreamReader::NotWellFormedError), QString()},
        {"empty document", QString(), int(QXmlStreamReader::PrematureEndOfDocumentError), QString()},
    };
    for (const Case& c : cases) {
        DocumentRoot root;
        const ReadResult result = read(c.text, root);
        EXPECT_EQ(result.code, c.code) << c.what << ": " << result.message.toStdString();
        EXPECT_FALSE(result.message.isEmpty()) << c.what;
        // The "Bad root" text is reserved for code 5, so no other failure may be reported under
        // it.
        EXPECT_FALSE(result.message.contains(QStringLiteral("Bad root")) && c.code != 5) << c.what;
        // match() searches anywhere in the message, so the anchors in the pattern do the work:
        // those ending in "$" fix the whole message, the others only its beginning.
        if (!c.message.isEmpty()) {
            EXPECT_TRUE(QRegularExpression(c.message).match(result.message).hasMatch())
                << c.what << ": " << result.message.toStdString();
        }
    }
}

TEST(XmlObjectTest, UnknownAndRepeatedElementsAreSkipped)
{
    // The skipped elements have children of their own, so a skip must consume the whole subtree:
    // the uid 9 inside "stranger" may reach neither a node nor the package. Members also come in
    // mixed order here, with the uid last in the package and the name ahead of the uid in the
    // second node.
    const QString text = documentWith(QStringLiteral(
        "<value><unknownconst><float v=\"3\"/></unknownconst></value>"
        "<nodes><stranger><uid v=\"9\"/></stranger><node><uid v=\"5\"/></node><node><name v=\"b\"/>"
        "<uid v=\"6\"/></node></nodes>"
        "<extra><deep><deeper/></deep></extra>"
        "<uid v=\"1\"/><uid v=\"2\"/>"));
    DocumentRoot root;
    const ReadResult result = read(text, root);
    ASSERT_EQ(result.code, 0) << result.message.toStdString();
    Package& package = *root.packages.elementAt(0);
    EXPECT_EQ(package.uid.value(), 1u); // the first occurrence wins
    // An alternative the union does not know leaves it empty instead of failing the read.
    EXPECT_EQ(package.value.held(), nullptr);
    ASSERT_EQ(package.nodes.count(), 2u);
    EXPECT_EQ(package.nodes.elementAt(0)->uid.value(), 5u);
    EXPECT_EQ(package.nodes.elementAt(1)->uid.value(), 6u);
    EXPECT_EQ(package.nodes.elementAt(1)->name.value(), "b");
}

namespace {

// Knows the element name an older document used for nodes.
class LegacyNodeFactory : public IElementFactory {
public:
    // Decides by the kind of container as well as by name, so "oldnode" inside a union is turned
    // down. Null means that this factory has no answer; otherwise the caller receives ownership of
    // a fresh element.
    std::unique_ptr<BaseObject> createElement(BaseObject* container, const QStringRef& name) override
    {
        // Recorded before the decision, so names that end in null are listed too.
        asked.push_back(name.toString());
        if (dynamic_cast<ContainerListBase*>(container) && name == QLatin1String("oldnode"))
            return std::make_unique<Node>();
        if (dynamic_cast<ContainerUnionBase*>(container) && name == QLatin1String("oldtext"))
            return std::make_unique<ConstText>();
        return nullptr;
    }
    QStringList asked;
};

} // namespace

TEST(XmlObjectTest, ElementFactoriesCreateWhatContainersDoNotKnow)
{
    // Both factories are of the same class and could give the same answers; the order in the list
    // passed to read() decides which one does.
    auto unhelpful = QSharedPointer<LegacyNodeFactory>::create();
    auto legacy = QSharedPointer<LegacyNodeFactory>::create();
    const QString text = documentWith(QStringLiteral(
        "<uid v=\"1\"/><nodes><oldnode><uid v=\"8\"/></oldnode><node><uid v=\"9\"/></node></nodes>"
        "<value><oldtext><text v=\"hello\"/></oldtext></value>"));
    DocumentRoot root;
    // The first factory answers null for everything it is asked after the
    // second has been consulted: only order matters.
    const ReadResult result = read(text, root, {legacy, unhelpful});
    ASSERT_EQ(result.code, 0) << result.message.toStdString();
    Package& package = *root.packages.elementAt(0);
    ASSERT_EQ(package.nodes.count(), 2u);
    EXPECT_EQ(package.nodes.elementAt(0)->uid.value(), 8u);
    auto* held = dynamic_cast<ConstText*>(package.value.held());
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->value.value(), "hello");
    // Names the containers know are never asked for.
    EXPECT_EQ(legacy->asked, (QStringList{QStringLiteral("oldnode"), QStringLiteral("oldtext")}));
    // The first factory answered both names, and the search ends at the first element created, so
    // the second one's list stays empty.
    EXPECT_TRUE(unhelpful->asked.isEmpty());
}

TEST(XmlObjectTest, ProgressIsReportedWhileAFileIsRead)
{
    // Keeps every reported fraction so that they can be checked after the read has finished.
    class Receiver : public Tev::Core::ProgressCB {
    public:
        void setProgress(float fraction) override { fractions.push_back(fraction); }
        std::vector<float> fractions;
    } receiver;
    QFile file(Tev::Test::dataPath(QStringLiteral("data/xmlobject/documents.xml")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    XmlObjectReader reader(&file);
    DocumentRoot root;
    ASSERT_EQ(readXmlDocument(reader, root, &receiver), 0);
    ASSERT_FALSE(receiver.fractions.empty());
    // The accepted range is above 0 up to and including 1: a report of 0 fails, a final report of
    // 1 passes.
    for (float fraction : receiver.fractions) {
        EXPECT_GT(fraction, 0.0f);
        EXPECT_LE(fraction, 1.0f);
    }
}

TEST(XmlObjectTest, MutatedDocumentsNeverCrashAndFailCleanly)
{
    const QByteArray original = fixture();
    // A fixed seed repeats the same 600 inputs on each run, so the round number printed with a
    // failure is enough to find its input again.
    QRandomGenerator random(20261217);
    const char alphabet[] = "<>/=\"' abcuvx019&;!-?\n";
    int failures = 0;
    for (int round = 0; round < 600; ++round) {
        QByteArray bytes = original;
        // Rounds 0 to 199 cut the text short. bounded(n) yields 0 to n - 1, so at least one byte
        // is lost and the text may end up empty. The remaining 400 rounds make one to four edits
        // each.
        if (round < 200) {
            bytes.truncate(int(random.bounded(original.size())));
        } else {
            const int edits = 1 + int(random.bounded(4));
            for (int e = 0; e < edits; ++e) {
                const int at = int(random.bounded(bytes.size()));
                switch (random.bounded(3)) {
                case 0:
                    // sizeof counts the terminating zero of the literal, and the - 1 keeps it out
                    // of the choice.
                    bytes[at] = alphabet[random.bounded(int(sizeof alphabet) - 1)];
                    break;
                case 1:
                    // Removes one to eight bytes; near the end, remove() takes just what is left.
                    bytes.remove(at, 1 + int(random.bounded(8)));
                    break;
                default:
                    // mid() makes its own copy first, so inserting a piece of the array into
                    // itself is well defined. The piece has 0 to 29 bytes, fewer when it starts
                    // near the end.
                    bytes.insert(at, bytes.mid(int(random.bounded(bytes.size())), int(random.bounded(30))));
                    break;
                }
                // Removal can use up a short text, and the next edit would then ask for a position
                // below a bound of 0. This break leaves the loop over the edits, not the rounds.
                if (bytes.isEmpty())
                    break;
            }
        }
        DocumentRoot root;
        // An edit can split the two bytes of the "ü" in the label; fromUtf8() puts a replacement
        // character there, so the reader still receives a valid string.
        XmlObjectReader reader(QString::fromUtf8(bytes));
        // Stays -1 if the read throws, so such a round also counts as failed.
        int code = -1;
        EXPECT_NO_THROW(code = readXmlDocument(reader, root)) << round;
        if (code != 0) {
            ++failures;
            EXPECT_FALSE(reader.errorString().isEmpty()) << round;
        } else {
            // Whatever was accepted writes out again.
            EXPECT_FALSE(write(root).isEmpty());
        }
    }
    // The 200 shortened texts alone cannot exceed 200, so some of the edited ones must be refused
    // as well.
    EXPECT_GT(failures, 200);
}

namespace {

// Lists whose unknown "nest" elements are lists again: any nesting depth is
// a valid document of the test tree.
class NestFactory : public IElementFactory {
public:
    // The list returned here is itself a list container, so a "nest" inside it leads back to this
    // method, one level further down.
    std::unique_ptr<BaseObject> createElement(BaseObject* container, const QStringRef& name) override
    {
        if (dynamic_cast<ContainerListBase*>(container) && name == QLatin1String("nest"))
            return std::make_unique<MetaBinder<ContainerList<Node>, NodesMeta>>();
        return nullptr;
    }
};

// "documents", "packages", "package" and "nodes" lie above the nests.
QString nestedDocument(int depth)
{
    // Depth counts elements from the root to the innermost nest: a depth of 256 gives 252 nests
    // below the four fixed levels. The depth must be at least 4.
    const int nests = depth - 4;
    return documentWith(QStringLiteral("<uid v=\"1\"/><nodes>") + QStringLiteral("<nest>").repeated(nests) +
                        QStringLiteral("</nest>").repeated(nests) +
                        QStringLiteral("</nodes><value><constfloat><float v=\"1\"/></constfloat></value>"));
}

// The two hostile kinds of declared entities: nested ones that multiply
// ("billion laughs") and one large entity referenced many times.
QString entityLadenDocument(bool nested)
{
    // The declarations go into the internal subset of the document type and the reference into the
    // label's value, so expansion would take place while that attribute is parsed.
    const Tev::Test::HostileEntities entities = Tev::Test::hostileEntities(nested);
    const QString declarations = QString::fromLatin1(entities.declarations);
    const QString reference = QString::fromLatin1(entities.reference);
    return QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE documents [") + declarations + QStringLiteral("]>") +
           documentWith(QStringLiteral("<uid v=\"1\"/><label v=\"") + reference + QStringLiteral("\"/>"));
}

} // namespace

TEST(XmlObjectTest, NestingDeeperThanTheLimitIsRefused)
{
    const ElementFactories nests{QSharedPointer<NestFactory>::create()};
    {
        DocumentRoot root;
        // Exactly at the limit the document must still read, which together with the limit plus
        // one below pins the boundary from both sides.
        const ReadResult result = read(nestedDocument(MaxXmlElementDepth), root, nests);
        EXPECT_EQ(result.code, 0) << result.message.toStdString();
    }
    for (const int depth : {MaxXmlElementDepth + 1, 20000}) {
        SCOPED_TRACE(depth);
        DocumentRoot root;
        const ReadResult result = read(nestedDocument(depth), root, nests);
        EXPECT_EQ(result.code, XmlReadTooDeep);
        // The number 256 is spelled out in this text, so a change of MaxXmlElementDepth has to be
        // followed here.
        EXPECT_TRUE(result.message.startsWith(QStringLiteral("Reading Xml Error: Elements nested deeper than 256")))
            << result.message.toStdString();
    }
}

TEST(XmlObjectTest, DocumentTypeDeclarationsAreRefusedBeforeAnyEntityIsExpanded)
{
    // The last case declares no entity at all: the declaration itself is what gets refused,
    // whatever it contains.
    const struct {
        const char* name;
        QString text;
    } cases[] = {
        {"nested entities", entityLadenDocument(true)},
        {"one entity 200000 times", entityLadenDocument(false)},
        {"external entity", QStringLiteral("<!DOCTYPE documents [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>") +
                                documentWith(QStringLiteral("<uid v=\"1\"/><label v=\"&e;\"/>"))},
        {"declaration alone", QStringLiteral("<!DOCTYPE documents>") + documentWith(QStringLiteral("<uid v=\"1\"/>"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentRoot root;
        const ReadResult result = read(c.text, root);
        EXPECT_EQ(result.code, XmlReadDocumentTypeRefused);
        EXPECT_TRUE(result.message.startsWith(
            QStringLiteral("Reading Xml Error: Document type declarations are not accepted")))
            << result.message.toStdString();
        // The refusal must come before any content is taken over, so the root stays empty.
        EXPECT_EQ(root.packages.count(), 0u);
    }
}

TEST(XmlObjectTest, HugeDocumentsFailCleanly)
{
    const QString manyPackages = QStringLiteral("<package><uid v=\"7\"/><value><constfloat><float v=\"1\"/></constfloat></value></package>").repeated(200000);
    // The first text is well-formed XML with 33,554,432 digits (32 << 20), so it must fail as a
    // value and not in the parser. The second one reads 200,000 complete packages before the text
    // ends inside the next, so the failure comes with a large tree already built.
    const struct {
        const char* name;
        QString text;
        int code;
    } cases[] = {
        {"32 MB number", documentWith(QStringLiteral("<uid v=\"") + QString(32 << 20, QLatin1Char('9')) +
                                      QStringLiteral("\"/>")),
         XmlReadInvalidValue},
        {"200000 packages cut short",
         QStringLiteral("<documents><packages>") + manyPackages + QStringLiteral("<package><uid v=\"7\"/>"),
         QXmlStreamReader::PrematureEndOfDocumentError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentRoot root;
        const ReadResult result = read(c.text, root);
        EXPECT_EQ(result.code, c.code) << result.message.toStdString();
        EXPECT_FALSE(result.message.isEmpty());
    }
}
