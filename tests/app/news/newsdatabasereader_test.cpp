// The feed reader on a hand-written feed and on small documents: records and
// their conditions and documents, aliases, dictionaries, text markup, and
// refused or broken input.
#include "news/NewsDatabaseReader.h"

#include "support/LogCapture.h"
#include "support/QtPrinters.h"

#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <random>

#include <sys/stat.h>

using namespace Tevqt::News;
using Tev::Test::LogCapture;

namespace {

// Reads feeds with NewsDatabaseReader and checks the resulting objects by type, by value and, for
// aliases, by identity. The NewsFeedTest tests parse feed.xml afresh each time and address its
// nine records by position, so reordering or inserting records in that file breaks them. The other
// tests mostly build small documents in place, with readText and textOf as shortcuts. A refused
// feed shows as a null database, while an accepted one without content is an empty database. This
// helper returns empty bytes when the file cannot be opened, so a missing fixture surfaces as a
// failed read or a failed emptiness check.
QByteArray fixture(const QString& name)
{
    QFile file(QStringLiteral(TEV_TEST_DATA_DIR "/app/news/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The source name is left empty, so a syntax error is reported with the general wording instead of
// an address. The logger may be null, in which case nothing is reported.
std::shared_ptr<NewsDatabase> readText(const QByteArray& xml, const Tev::Logger* logger = nullptr)
{
    return NewsDatabaseReader().readData(xml, logger, QString());
}

// Gives null both for a null item and for an item of another class, so callers assert on the
// result before using it. The returned pointer shares ownership with the item.
template <class T>
std::shared_ptr<T> as(const std::shared_ptr<NewsDocument::Item>& item)
{
    return std::dynamic_pointer_cast<T>(item);
}

// A record number out of range throws from at() and fails the test instead of reading past the
// end. A record without a document gives null.
std::shared_ptr<NewsDocument::Composite> documentOf(const NewsDatabase& database, std::size_t record)
{
    return as<NewsDocument::Composite>(database.records.at(record)->document);
}

// The Text of the first record's document, read from `textElement`.
QString textOf(const QByteArray& textElement)
{
    // The bracketed strings returned below stand for the step that failed, so a failed comparison
    // prints where the reading stopped instead of crashing on a null pointer.
    const auto database =
        readText("<newsdb version=\"2\"><news><textDoc>" + textElement + "</textDoc></news></newsdb>");
    if (!database || database->records.empty())
        return QStringLiteral("<no database>");
    const auto document = documentOf(*database, 0);
    // Exactly one child is required, so an element that was split into several items does not pass
    // unnoticed.
    if (!document || document->children.size() != 1)
        return QStringLiteral("<no text>");
    const auto text = as<NewsDocument::Text>(document->children[0]);
    return text ? text->text : QStringLiteral("<not a text>");
}

class NewsFeedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        database = NewsDatabaseReader().readData(fixture(QStringLiteral("feed.xml")), &logger,
                                                 QStringLiteral("https://news.invalid/feed.xml"));
        // Fatal failures in SetUp keep the test body from running, which is why the tests may
        // index records 0 to 8 and dereference the database without checking.
        ASSERT_NE(database, nullptr);
        ASSERT_EQ(database->records.size(), 9u);
    }

    // The logger must stay declared before the capture: the capture is built from it and is
    // destroyed first.
    Tev::Logger logger;
    LogCapture log{logger};
    std::shared_ptr<NewsDatabase> database;
};

} // namespace

TEST_F(NewsFeedTest, AnAliasedRecordListedTwiceIsOneObject)
{
    // This compares the shared pointers, so two equal but separate records would fail.
    EXPECT_EQ(database->records[0], database->records[1]);
    const NewsDatabaseRecord& record = *database->records[0];
    EXPECT_EQ(record.type, NewsDatabaseRecord::Info);
    const auto condition = std::dynamic_pointer_cast<ExprCondition>(record.condition);
    ASSERT_NE(condition, nullptr);
    EXPECT_EQ(condition->left, "os[name]");
    EXPECT_EQ(condition->op, ExprCondition::Equal);
    EXPECT_EQ(condition->right, "linux");
    // The path runs from the record's document to its Title and from there to a Group, whose
    // heading holds the version text.
    const auto title = as<NewsDocument::Title>(documentOf(*database, 0)->children.at(0));
    ASSERT_NE(title, nullptr);
    const auto group = as<NewsDocument::Group>(title->children.at(0));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title, QStringLiteral("2.1.0"));
}

TEST_F(NewsFeedTest, ConditionsJoinsAndNegation)
{
    const NewsDatabaseRecord& record = *database->records[2];
    EXPECT_EQ(record.type, NewsDatabaseRecord::Warning);
    ASSERT_NE(record.document, nullptr);
    const auto join = std::dynamic_pointer_cast<JoinCondition>(record.condition);
    ASSERT_NE(join, nullptr);
    EXPECT_EQ(join->op, JoinCondition::And);
    EXPECT_TRUE(join->negated);
    // The "equal" without a right operand, the unknown operator and the text
    // are not conditions.
    ASSERT_EQ(join->conditions.size(), 2u);
    // The surviving conditions keep their order in the feed, so index 0 is the starts_with and
    // index 1 the exist.
    const auto startsWith = std::dynamic_pointer_cast<ExprCondition>(join->conditions[0]);
    ASSERT_NE(startsWith, nullptr);
    EXPECT_EQ(startsWith->op, ExprCondition::StartsWith);
    EXPECT_EQ(startsWith->right, "2.");
    const auto exist = std::dynamic_pointer_cast<ExprCondition>(join->conditions[1]);
    ASSERT_NE(exist, nullptr);
    EXPECT_EQ(exist->op, ExprCondition::Exist);
    // An exist test needs just a left operand. Its empty right side is no reason to drop it,
    // unlike the "equal" that was left out above.
    EXPECT_EQ(exist->right, "");

    const auto sup = std::dynamic_pointer_cast<ExprCondition>(database->records[3]->condition);
    ASSERT_NE(sup, nullptr);
    EXPECT_FALSE(sup->negated);
}

TEST_F(NewsFeedTest, RecordsWithoutDocumentsOrConditions)
{
    // A type without a document is no type.
    EXPECT_EQ(database->records[3]->document, nullptr);
    EXPECT_EQ(database->records[3]->type, NewsDatabaseRecord::None);
    // An empty record still counts.
    EXPECT_EQ(database->records[4]->document, nullptr);
    EXPECT_EQ(database->records[4]->condition, nullptr);
    EXPECT_EQ(database->records[4]->type, NewsDatabaseRecord::None);
    // An "equal" without a right operand makes no condition.
    EXPECT_EQ(database->records[5]->condition, nullptr);
    // Losing its condition costs the record neither its type nor its document; the alias test
    // below reads the document of this same record 5.
    EXPECT_EQ(database->records[5]->type, NewsDatabaseRecord::Error);
    // Type names are case-sensitive.
    EXPECT_EQ(database->records[6]->type, NewsDatabaseRecord::None);
}

TEST_F(NewsFeedTest, AliasesInsideDocumentsShareTheirItems)
{
    // Aliases reach across records: the text is defined in record 5, referred to from record 6 and
    // defined anew in record 7. The result therefore depends on the order of the records.
    const auto definition = as<NewsDocument::List>(documentOf(*database, 5)->children.at(0));
    ASSERT_NE(definition, nullptr);
    const auto line = as<NewsDocument::Text>(definition->children.at(0));
    ASSERT_NE(line, nullptr);
    // The alias is an attribute, so the opening tag stays.
    EXPECT_EQ(line->text, QStringLiteral("<text alias=\"line\">One line"));

    const auto group = as<NewsDocument::Group>(documentOf(*database, 6)->children.at(0));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title, QStringLiteral("Fixes"));
    ASSERT_EQ(group->children.size(), 3u);
    // Identity is what counts here: the group holds the very object defined in record 5, and so
    // does the list that is its second child.
    EXPECT_EQ(group->children[0], line);
    EXPECT_EQ(as<NewsDocument::List>(group->children[1])->children.at(0), line);

    // An unknown alias is reported and defined as the element's own reading.
    std::vector<std::string> warnings;
    // The capture covers the whole feed, so exactly one warning also means that the dropped
    // conditions and the unrecognised type name in the other records are passed over silently.
    for (const auto& entry : log.lines()) {
        EXPECT_EQ(entry.severity, Tev::Logger::Warning);
        EXPECT_EQ(entry.tag, "");
        warnings.push_back(entry.message);
    }
    EXPECT_EQ(warnings, std::vector<std::string>{"Alias 'missing' not found"});
    EXPECT_NE(as<NewsDocument::Text>(group->children[2]), nullptr);

    // With a second attribute the alias is defined anew, and later
    // references take the new item.
    const auto redefined = documentOf(*database, 7);
    // Both children are the one new item, and it is not the old one. Record 6 still holds the
    // earlier object, so redefining an alias does not change what was already read.
    ASSERT_EQ(redefined->children.size(), 2u);
    EXPECT_EQ(redefined->children[0], redefined->children[1]);
    EXPECT_NE(redefined->children[0], line);
    // The serialiser writes attributes in no fixed order.
    const QString other = as<NewsDocument::Text>(redefined->children[0])->text;
    EXPECT_TRUE(other.startsWith(QStringLiteral("<text ")) && other.endsWith(QStringLiteral("\">Other line"))) << other.toStdString();
    EXPECT_TRUE(other.contains(QStringLiteral("lang=\"en\""))) << other.toStdString();
}

TEST_F(NewsFeedTest, TheLaterOfTwoDictionariesAndItsLastValuesAreKept)
{
    ASSERT_EQ(database->dictionaries.size(), 1u);
    const auto gpu = database->dictionaries.at("gpu");
    EXPECT_EQ(gpu->variable("vendor").value, "third");
    // Absence has to be asked with hasVariable, because variable() answers an unknown name with an
    // empty variable instead of failing.
    EXPECT_FALSE(gpu->hasVariable("model"));
    EXPECT_EQ(gpu->variables().size(), 1u);
    // count() is used since at() would throw for a name that is not there.
    EXPECT_EQ(database->dictionaries.count("hidden"), 0u);
}

TEST(NewsDatabaseReader, OnlyAVersionTwoNewsdbRootIsRead)
{
    struct Case {
        const char* xml;
        bool read;
    };
    // The version is compared as a whole number, not as text: "02" passes as 2, while "2.0" and
    // the empty string are no such number. The root name is case-sensitive, and a newsdb further
    // down the tree is not searched for.
    const Case cases[] = {
        {"<newsdb version=\"2\"/>", true},
        {"<newsdb version=\"02\"><news/></newsdb>", true},
        {"<newsdb version=\"1\"/>", false},
        {"<newsdb version=\"3\"/>", false},
        {"<newsdb version=\"2.0\"/>", false},
        {"<newsdb version=\"\"/>", false},
        {"<newsdb/>", false},
        {"<newsDB version=\"2\"/>", false},
        {"<feed version=\"2\"><newsdb version=\"2\"/></feed>", false},
    };
    Tev::Logger logger;
    LogCapture log(logger);
    for (const Case& c : cases) {
        const auto database = readText(c.xml, &logger);
        EXPECT_EQ(database != nullptr, c.read) << c.xml;
    }
    // A well-formed document of another kind or version is turned down without a message; syntax
    // errors, by contrast, are logged.
    EXPECT_TRUE(log.lines().empty());
    // The empty news element still yields a record.
    EXPECT_EQ(readText("<newsdb version=\"02\"><news/></newsdb>")->records.size(), 1u);
}

TEST(NewsDatabaseReader, TextElementsKeepTheirContentAsMarkup)
{
    // The serialiser ends an element child with a line feed.
    EXPECT_EQ(textOf("<text>Hello <b>world</b></text>"), QStringLiteral("Hello <b>world</b>\n"));
    // The result is markup and not plain text, so escaped characters stay escaped; decoding them
    // would turn "&lt;3" into the start of a tag.
    EXPECT_EQ(textOf("<text>Fish &amp; chips &lt;3</text>"), QStringLiteral("Fish &amp; chips &lt;3"));
    // Any attribute keeps the opening tag in the text, while the closing tag is still removed.
    EXPECT_EQ(textOf("<text class=\"x\">kept</text>"), QStringLiteral("<text class=\"x\">kept"));
    // An empty element has no separate closing tag to remove and comes back whole. Trimming leaves
    // it open whether a line feed follows.
    EXPECT_EQ(textOf("<text/>").trimmed(), QStringLiteral("<text/>"));
    // Just the outer pair of tags goes; an inner element of the same name keeps both of its own.
    EXPECT_EQ(textOf("<text>a<text>b</text>c</text>"), QStringLiteral("a<text>b</text>c"));
}

// The tree is the reading that screened the feed: a control character is the
// blank it was screened as, a comment and an instruction (whose '>' another
// parser might take for its end) hold no markup.
TEST(NewsDatabaseReader, TheTreeHoldsWhatTheScreeningRead)
{
    // The literal is split because a hex escape takes every hex digit that follows: written in one
    // piece, "\x1fb" would swallow the b.
    EXPECT_EQ(textOf("<text>a\x1f" "b</text>"), QStringLiteral("a b"));
    EXPECT_EQ(textOf("<text>a<?pi > <b>x</b> ?><!-- <b>y</b> -->c</text>"), QStringLiteral("ac"));
}

TEST(NewsDatabaseReader, SyntaxErrorsAreReportedWithLineAndColumn)
{
    Tev::Logger logger;
    LogCapture log(logger);
    const QByteArray broken = "<newsdb version=\"2\">\n  <news>\n</newsdb>";
    EXPECT_EQ(NewsDatabaseReader().readData(broken, &logger, QStringLiteral("https://news.invalid/a%20b.xml")),
              nullptr);
    EXPECT_EQ(NewsDatabaseReader().readData(broken, &logger, QString()), nullptr);
    EXPECT_EQ(NewsDatabaseReader().readData(broken, nullptr, QString()), nullptr);
    // Three reads but two messages: the one without a logger fails silently.
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[0].severity, Tev::Logger::Warning);
    const std::string withSource = log.lines()[0].message;
    const std::string withoutSource = log.lines()[1].message;
    // rfind with position 0 tests for a prefix. The "%20" must arrive unchanged, although
    // QString::arg would take it for a place marker if the address were inserted before other
    // arguments.
    EXPECT_EQ(withSource.rfind("Error when parsing content from https://news.invalid/a%20b.xml(3;", 0), 0u)
        << withSource;
    EXPECT_EQ(withoutSource.rfind("Error when parsing XML content (3;", 0), 0u) << withoutSource;
    // The message must be longer than the prefix with a one-digit column, so a description is
    // expected after the position.
    EXPECT_GT(withoutSource.size(), std::string("Error when parsing XML content (3;1): ").size());
}

TEST(NewsDatabaseReader, ReadsAFileByPathOrUrl)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("feed.xml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(fixture(QStringLiteral("feed.xml")));
    // Closing writes out the buffered data before the reader opens the same path.
    file.close();
    const NewsDatabaseReader reader;
    const auto byPath = reader.readFile(path, nullptr);
    const auto byUrl = reader.readFile(QUrl::fromLocalFile(path).toString(), nullptr);
    ASSERT_NE(byPath, nullptr);
    ASSERT_NE(byUrl, nullptr);
    EXPECT_EQ(byUrl->records.size(), 9u);
    EXPECT_EQ(reader.readFile(folder.filePath(QStringLiteral("missing.xml")), nullptr), nullptr);
    EXPECT_EQ(reader.readFile(folder.path(), nullptr), nullptr);
    const QString fifo = folder.filePath(QStringLiteral("fifo.xml"));
    // Opening a pipe for reading normally blocks until a writer appears, and none does here. A
    // reader that simply opened the path would hang the test instead of returning null.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(reader.readFile(fifo, nullptr), nullptr);
}

TEST(NewsDatabaseReader, DeepNestingIsRefusedWithoutCrashing)
{
    QByteArray deep = "<newsdb version=\"2\"><news><textDoc>";
    // Reading this many levels by recursion could exhaust the stack, so the refusal has to come
    // before any recursive step goes that deep.
    for (int i = 0; i < 100000; ++i)
        deep += "<list>";
    for (int i = 0; i < 100000; ++i)
        deep += "</list>";
    deep += "</textDoc></news></newsdb>";
    Tev::Logger logger;
    LogCapture log(logger);
    EXPECT_EQ(readText(deep, &logger), nullptr);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].message.find("nested more than 256 levels"), std::string::npos);

    // Within the limit everything is read.
    QByteArray fits = "<newsdb version=\"2\"><news><textDoc>";
    // With newsdb, news and textDoc around them, 200 lists make 203 levels, which is below 256.
    for (int i = 0; i < 200; ++i)
        fits += "<list>";
    for (int i = 0; i < 200; ++i)
        fits += "</list>";
    fits += "</textDoc></news></newsdb>";
    const auto database = readText(fits);
    ASSERT_NE(database, nullptr);
    EXPECT_NE(database->records.at(0)->document, nullptr);

    // A tree handed in directly stops reading at the limit.
    QDomDocument document;
    // This tree is built by hand, so no text is parsed and read() has to keep the depth limit
    // itself.
    QDomElement root = document.createElement(QStringLiteral("newsdb"));
    root.setAttribute(QStringLiteral("version"), 2);
    document.appendChild(root);
    QDomElement parent = document.createElement(QStringLiteral("news"));
    root.appendChild(parent);
    QDomElement textDoc = document.createElement(QStringLiteral("textDoc"));
    parent.appendChild(textDoc);
    parent = textDoc;
    for (int i = 0; i < 300; ++i) {
        QDomElement list = document.createElement(QStringLiteral("list"));
        parent.appendChild(list);
        parent = list;
    }
    const auto direct = NewsDatabaseReader().read(document, nullptr);
    ASSERT_NE(direct, nullptr);
    std::shared_ptr<NewsDocument::Item> item = direct->records.at(0)->document;
    int levels = 0;
    // The count includes the document itself, so maximumDepth - 1 means the document and
    // maximumDepth - 2 of the 300 lists. Deeper lists are left out, yet the read still succeeds,
    // unlike the text feed above.
    while (auto composite = as<NewsDocument::Composite>(item)) {
        item = composite->children.empty() ? nullptr : composite->children[0];
        ++levels;
    }
    EXPECT_EQ(levels, NewsDatabaseReader::maximumDepth - 1);
}

// What the stream reader cannot read never reaches the tree builder: one
// control character used to let deep nesting or a vast entity through.
TEST(NewsDatabaseReader, FeedsTheScreenCannotReadAreRefused)
{
    // The control character sits inside a comment, ahead of the deep part, so a check that gave up
    // at that point would miss the nesting.
    QByteArray deep = "<newsdb version=\"2\"><!--\x1f--><news><textDoc>";
    for (int i = 0; i < 100000; ++i)
        deep += "<list>";
    deep += "</textDoc></news></newsdb>";
    // The entity is 4 MiB and is used three times, so expanding it would give 12 MiB of text.
    QByteArray entity = "<!DOCTYPE newsdb [<!ENTITY big \"" + QByteArray(4 * 1024 * 1024, 'x')
                        + "\">]><newsdb version=\"2\"><!--\x1f--><news><textDoc><p>&big;&big;&big;</p>"
                          "</textDoc></news></newsdb>";
    // Ten characters are harmless in size; the feed is refused for having a declaration at all.
    QByteArray plainEntity = "<!DOCTYPE newsdb [<!ENTITY a \"aaaaaaaaaa\">]><newsdb version=\"2\"><news>"
                             "<textDoc><p>&a;</p></textDoc></news></newsdb>";
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* said;
    };
    // An empty expected text is found in any message, so the first case asks just for a refusal
    // with one logged line.
    const Case cases[] = {
        {"control character and deep nesting", deep, ""},
        {"control character and a large entity", entity, "document type declarations are not accepted"},
        {"an entity alone", plainEntity, "document type declarations are not accepted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh logger for each case makes the count of one line apply to that case alone.
        Tev::Logger logger;
        LogCapture log(logger);
        EXPECT_EQ(readText(c.bytes, &logger), nullptr);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].message.find(c.said), std::string::npos) << log.lines()[0].message;
    }
}

TEST(NewsDatabaseReader, MutatedFeedsGiveAResultOrNothingButNeverCrash)
{
    const QByteArray original = fixture(QStringLiteral("feed.xml"));
    ASSERT_FALSE(original.isEmpty());
    // The fixed seed gives the same sequence on each run, so a failing round can be repeated.
    std::mt19937 random(97);
    Tev::Logger logger;
    LogCapture log(logger);
    int read = 0;
    for (int round = 0; round < 400; ++round) {
        QByteArray bytes = original;
        if (round % 2 == 0) {
            // Even rounds cut the feed to between 0 bytes and one byte less than its full length;
            // odd rounds overwrite four random positions, which may coincide or receive the value
            // they already had.
            bytes.truncate(static_cast<int>(random() % static_cast<unsigned>(bytes.size())));
        } else {
            for (int flips = 0; flips < 4; ++flips)
                bytes[static_cast<int>(random() % static_cast<unsigned>(bytes.size()))] = static_cast<char>(random());
        }
        if (readText(bytes, &logger))
            ++read;
    }
    // Some altered feeds must still be readable; otherwise the loop would exercise nothing but the
    // refusals.
    EXPECT_GT(read, 0);
    EXPECT_FALSE(log.lines().empty());
}
