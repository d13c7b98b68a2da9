// Package URLs: the text grammar, query-item edits, the text-level
// comparisons, and resolution across two real packages loaded together.
#include "LoadedPackages.h"

#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Group.h"
#include "vgrdata/content/Resource.h"
#include "vgrdatacontrol/packages/PkgUrl.h"

#include <QRandomGenerator>

using namespace Tev::VGRDataControl;
using namespace Tev::VGRData::Content;

namespace {

// Reads a text and writes the segments back. toString runs even after a failed parse, so the
// result means something only when parsed comes back true.
QString rewritten(const QString& text, bool* parsed = nullptr)
{
    PkgUrl::Segments segments;
    const bool ok = PkgUrl::parse(text, segments);
    if (parsed)
        *parsed = ok;
    QString out;
    PkgUrl::toString(segments, out);
    return out;
}

} // namespace

TEST(PkgUrlText, ParsesAndWritesTheGrammar)
{
    // written stays null in rows that do not parse; the loop checks parses before it compares that
    // column.
    struct Case {
        const char* text;
        bool parses;
        const char* written; // after reading, when it parses
    };
    // Repeated keys keep the last value and items come out in key order, so z=1&a=2&a=3 becomes
    // a=3&z=1. An item without a value is dropped, and reading stops at an empty item: a=1&&b=2
    // keeps only a=1. A fragment may be read before the query but is written after it.
    const Case cases[] = {
        {"pkg:///", true, "pkg:///"},
        {"pkg:////", false, nullptr},
        {"pkg://name", false, nullptr},
        {"other:///g", false, nullptr},
        {"pkg:///a//b/", true, "pkg:///a/b"},
        {"pkg:///b?z=1&a=2&a=3", true, "pkg:///b?a=3&z=1"},
        {"pkg:///g?flag", true, "pkg:///g"},
        {"pkg:///?flag", false, nullptr},
        {"pkg:///g?a=1&&b=2", true, "pkg:///g?a=1"},
        {"pkg:///g#part?k=v", true, "pkg:///g?k=v#part"},
        {"pkg:///f/g?dependency=7", true, "pkg:///f/g?dependency=7"},
    };
    for (const Case& c : cases) {
        bool parsed = false;
        const QString written = rewritten(QString::fromLatin1(c.text), &parsed);
        EXPECT_EQ(parsed, c.parses) << c.text;
        // isValid must give the same verdict as parse for each row, rejected rows included.
        EXPECT_EQ(PkgUrl::isValid(QString::fromLatin1(c.text)), c.parses) << c.text;
        if (c.parses) {
            EXPECT_EQ(written, QString::fromLatin1(c.written)) << c.text;
        }
    }
    // The written form alone does not show which field took which part, so this reads the segment
    // itself.
    PkgUrl::Segments segments;
    ASSERT_TRUE(PkgUrl::parse(QStringLiteral("pkg:///g#part?k=v"), segments));
    EXPECT_EQ(segments.front().name, QStringLiteral("g"));
    EXPECT_EQ(segments.front().fragment, QStringLiteral("part"));
    EXPECT_EQ(segments.front().items.at(QStringLiteral("k")), QStringLiteral("v"));
}

TEST(PkgUrlText, NamesWithReservedCharactersSurviveARoundTrip)
{
    // The last two names already look escaped. If their percent sign were written bare, reading
    // would turn %2F into a slash and 100%25 into 100%.
    const QString names[] = {QStringLiteral("a/b"),  QStringLiteral("x?y"), QStringLiteral("p&q"),
                             QStringLiteral("k=v"),  QStringLiteral("h#1"), QStringLiteral("50%"),
                             QStringLiteral("%2F"), QStringLiteral("100%25")};
    for (const QString& name : names) {
        // With a folder in front, a slash left bare in the name would show up as a third segment
        // in the size check.
        PkgUrl::Segments segments(2);
        segments.front().name = QStringLiteral("folder");
        segments.back().name = name;
        // The key holds a reserved character as well as the name, so keys and values both have to
        // be escaped on writing and restored on reading.
        segments.back().setQueryItem(QStringLiteral("key&") + name, name);
        QString text;
        PkgUrl::toString(segments, text);
        PkgUrl::Segments read;
        ASSERT_TRUE(PkgUrl::parse(text, read)) << text.toStdString();
        ASSERT_EQ(read.size(), 2u) << text.toStdString();
        EXPECT_EQ(read.back().name, name) << text.toStdString();
        QString value;
        EXPECT_TRUE(read.back().queryItem(QStringLiteral("key&") + name, value)) << text.toStdString();
        EXPECT_EQ(value, name);
    }
    // Names without those characters are written as they are.
    PkgUrl::Segments plain(1);
    // The closing percent sign stays bare too: a percent sign is not escaped merely for being
    // there.
    plain.front().name = QStringLiteral("stone_01-[v2]%");
    QString text;
    PkgUrl::toString(plain, text);
    EXPECT_EQ(text, QStringLiteral("pkg:///stone_01-[v2]%"));
}

TEST(PkgUrlText, QueryItemsOfTheLastSegment)
{
    // Zero stands for no usable uid: the item is absent, is not a number, or sits on a segment
    // other than the last.
    EXPECT_EQ(PkgUrl::dependencyUid(QStringLiteral("pkg:///g?dependency=12")), 12u);
    EXPECT_EQ(PkgUrl::dependencyUid(QStringLiteral("pkg:///g?dependency=x")), 0u);
    EXPECT_EQ(PkgUrl::dependencyUid(QStringLiteral("pkg:///f?dependency=3/g")), 0u);
    EXPECT_FALSE(PkgUrl::hasDependency(QStringLiteral("pkg:///f?dependency=3/g")));
    // This is the largest 32-bit unsigned value, which a signed conversion would not hold.
    EXPECT_EQ(PkgUrl::uid(QStringLiteral("pkg:///g?uid=4294967295")), 4294967295u);

    QString value;
    // The pattern search works on the raw text and does not split it into segments. It finds the
    // item of f, which dependencyUid passes over, and its value runs on through the slash: 3/g.
    EXPECT_TRUE(PkgUrl::queryItemByPattern(QStringLiteral("pkg:///f?dependency=3/g"), QStringLiteral("dependency"),
                                           value));
    EXPECT_EQ(value, QStringLiteral("3/g"));
    EXPECT_TRUE(PkgUrl::queryItemByPattern(QStringLiteral("pkg:///g?dependency=1&dependency=2"),
                                           QStringLiteral("dependency"), value));
    EXPECT_EQ(value, QStringLiteral("2"));
    EXPECT_FALSE(PkgUrl::queryItemByPattern(QStringLiteral("pkg:///g"), QStringLiteral("dependency"), value));

    // An edit parses and rewrites the whole text, so the doubled slash disappears together with
    // the first change.
    PkgUrl url(QStringLiteral("pkg:///f//g?b=1#frag"));
    EXPECT_TRUE(url.setDependency(7));
    EXPECT_EQ(url.text(), QStringLiteral("pkg:///f/g?b=1&dependency=7#frag"));
    EXPECT_TRUE(url.setUid(9));
    EXPECT_TRUE(url.removeDependency());
    EXPECT_EQ(url.text(), QStringLiteral("pkg:///f/g?b=1&uid=9#frag"));
    // The item went in the call before, and removing what is not there reports false.
    EXPECT_FALSE(url.removeDependency());
    // Only the items go; the fragment belongs to the segment and stays.
    EXPECT_TRUE(url.clearQuery());
    EXPECT_EQ(url.text(), QStringLiteral("pkg:///f/g#frag"));
    // Uids past 2^31 are written unsigned, and read back the same.
    EXPECT_TRUE(url.setDependency(4294967295u));
    // Through a signed int this would be written as -1294967296.
    EXPECT_TRUE(url.setUid(3000000000u));
    EXPECT_EQ(url.text(), QStringLiteral("pkg:///f/g?dependency=4294967295&uid=3000000000#frag"));
    EXPECT_EQ(PkgUrl::dependencyUid(url.text()), 4294967295u);

    // Edits of a text that does not parse leave the output alone.
    QString result = QStringLiteral("untouched");
    EXPECT_FALSE(PkgUrl::setQueryItem(QStringLiteral("pkg:///?x"), QStringLiteral("k"), QStringLiteral("v"), result));
    // This text does parse. It has no uid to remove, which also returns false without writing to
    // result.
    EXPECT_FALSE(PkgUrl::removeUid(QStringLiteral("pkg:///g"), result));
    EXPECT_EQ(result, QStringLiteral("untouched"));
}

TEST(PkgUrlText, ComparesAndRebasesAsText)
{
    struct Case {
        const char* parent;
        const char* url;
        bool sameOrUnder;
    };
    // The parent's path has to end at a segment border, so f does not contain fg. A dependency on
    // the parent must be found on the url as well, with the same value; a parent without one asks
    // for nothing.
    const Case cases[] = {
        {"pkg:///f?dependency=7", "pkg:///f/g?dependency=7", true},
        {"pkg:///f?dependency=7", "pkg:///f/g?dependency=8", false},
        {"pkg:///f", "pkg:///f/g", true},
        {"pkg:///f", "pkg:///f", true},
        {"pkg:///f", "pkg:///fg", false},
        {"pkg:///f?dependency=7", "pkg:///f/g", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PkgUrl::isSameOrUnder(QString::fromLatin1(c.parent), QString::fromLatin1(c.url)), c.sameOrUnder)
            << c.parent << " " << c.url;

    EXPECT_TRUE(PkgUrl::isUnder(QStringLiteral("pkg:///f"), QStringLiteral("pkg:///f/g/h?x=1")));
    EXPECT_FALSE(PkgUrl::isUnder(QStringLiteral("pkg:///f"), QStringLiteral("pkg:///f2")));

    // Only the leading path is exchanged. The dependency 9 of the new parent is not carried over:
    // the url keeps its own 7.
    QString url = QStringLiteral("pkg:///old/g?dependency=7");
    EXPECT_TRUE(PkgUrl::rebase(QStringLiteral("pkg:///old?dependency=7"), QStringLiteral("pkg:///new?dependency=9"), url));
    EXPECT_EQ(url, QStringLiteral("pkg:///new/g?dependency=7"));
    // The url does not lie under x, so rebase returns false and the text keeps its earlier result.
    EXPECT_FALSE(PkgUrl::rebase(QStringLiteral("pkg:///x"), QStringLiteral("pkg:///y"), url));
    EXPECT_EQ(url, QStringLiteral("pkg:///new/g?dependency=7"));

    EXPECT_TRUE(PkgUrl::lastSegmentHasQuery(QStringLiteral("pkg:///f/g?a=1")));
    // The query belongs to f here, and the last segment g has none.
    EXPECT_FALSE(PkgUrl::lastSegmentHasQuery(QStringLiteral("pkg:///f?a=1/g")));
    QString name = QStringLiteral("kept");
    // An empty name and one with reserved characters are both refused, and the old name stays in
    // place.
    EXPECT_FALSE(PkgUrl::setSegmentName(name, QString()));
    EXPECT_FALSE(PkgUrl::setSegmentName(name, QStringLiteral("a?&#b")));
    EXPECT_EQ(name, QStringLiteral("kept"));
    EXPECT_TRUE(PkgUrl::setSegmentName(name, QStringLiteral("stone")));
    EXPECT_EQ(name, QStringLiteral("stone"));
    EXPECT_EQ(PkgUrl::stripScheme(QStringLiteral("pkg:///a/b")), QStringLiteral("a/b"));
    EXPECT_EQ(PkgUrl::stripScheme(QStringLiteral("a/b")), QStringLiteral("a/b"));
}

TEST(PkgUrlText, MutatedTextsNeverCrashAndRewriteStably)
{
    // The seed holds an escape, two items and a fragment, so the edits can damage each part of the
    // grammar.
    const QByteArray seed = "pkg:///folder/sub%2Fname/graph?dependency=12&uid=7#frag";
    const char alphabet[] = "/?&=#%2Fa:";
    // The fixed seed gives the same 600 texts on each run, so a failure can be repeated.
    QRandomGenerator random(31);
    for (int round = 0; round < 600; ++round) {
        QByteArray text = seed;
        const int edits = 1 + int(random.bounded(4));
        for (int edit = 0; edit < edits; ++edit) {
            // The bound is one past the size, so an insert can also append. It also keeps the
            // bound above zero once a truncation has emptied the text.
            const int at = int(random.bounded(text.size() + 1));
            switch (random.bounded(3)) {
            // The size less one leaves the terminating zero out of the choice.
            case 0: text.insert(at, alphabet[random.bounded(int(sizeof(alphabet) - 1))]); break;
            case 1: text.remove(at, 1 + int(random.bounded(3))); break;
            default: text.truncate(at); break;
            }
        }
        bool parsed = false;
        const QString once = rewritten(QString::fromLatin1(text), &parsed);
        // A rejected text only has to get through parse and toString; it has no written form to
        // compare.
        if (!parsed)
            continue;
        // What was written reads back to the same written form.
        bool again = false;
        EXPECT_EQ(rewritten(once, &again), once) << text.constData();
        // The second reading may fail in one case only, when the written form equals the bare
        // scheme.
        EXPECT_TRUE(again || once == PkgUrl::scheme()) << text.constData();
        // The results are not checked; the calls only have to cope with damaged text.
        PkgUrl::dependencyUid(QString::fromLatin1(text));
        QString value;
        PkgUrl::queryItemByPattern(QString::fromLatin1(text), QStringLiteral("dependency"), value);
    }
}

// The test framework builds a new fixture for each test, so the renamed resource and the removed
// entry below do not reach the other tests.
class PkgUrlPackages : public ::testing::Test {
protected:
    // The base package's first object is a folder with the graph as its first child. A failed cast
    // gives null, which the tests assert on before use.
    Graph* stone() const
    {
        auto* group = dynamic_cast<Group*>(packages.base->content.at(0));
        return group ? dynamic_cast<Graph*>(group->content.at(0)) : nullptr;
    }
    Graph* layered() const { return dynamic_cast<Graph*>(packages.layered->content.at(0)); }

    Tev::Test::LoadedPackages packages;
};

TEST_F(PkgUrlPackages, UrlsBuiltFromObjectsResolveBackAcrossPackages)
{
    ASSERT_TRUE(stone());
    ASSERT_TRUE(layered());
    const QString stoneUrl = PkgUrl::fromObject(stone());
    // The path runs from below the package to the graph, and the last segment carries the uid of
    // the package that holds it.
    EXPECT_EQ(stoneUrl, QStringLiteral("pkg:///materials/stone?dependency=1010"));
    // A node names the graph that holds it.
    EXPECT_EQ(PkgUrl::fromObject(stone()->compNodes.at(0)), stoneUrl);
    // A package has no path of its own, so the dependency item alone identifies it.
    EXPECT_EQ(PkgUrl::fromObject(packages.base), QStringLiteral("pkg:///?dependency=1010"));

    // The instance node of the layered package names the base graph.
    auto* instance = layered()->compNodes.elementAt(0)->compImplementation.compInstance();
    ASSERT_TRUE(instance);
    const QString path = QString::fromStdString(instance->path.value());
    EXPECT_EQ(path, stoneUrl);
    // The context is the layered package, yet the graph is found in the base: the dependency item
    // decides which package is searched.
    PkgUrl::ObjectRefs found = PkgUrl::resolve(packages.layered, path);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().get(), stone());

    found = PkgUrl::resolve(packages.list(), QStringLiteral("pkg:///?dependency=2020"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().get(), packages.layered);
    EXPECT_EQ(PkgUrl::resolvePackage(path, packages.list()).get(), packages.base);
    // There is no dependency item here, so the path alone has to lead to the package.
    EXPECT_EQ(PkgUrl::resolvePackage(QStringLiteral("pkg:///layered"), packages.list()).get(), packages.layered);

    // Without a dependency item the walk starts at the context.
    EXPECT_TRUE(PkgUrl::resolve(layered(), QStringLiteral("pkg:///materials/stone")).empty());
    // The same text that found nothing from the layered graph succeeds when both packages are
    // offered as starting points.
    found = PkgUrl::resolve(packages.list(), QStringLiteral("pkg:///materials/stone"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().get(), stone());
    // An unknown uid gives an empty result; the search does not fall back to the packages in the
    // list.
    EXPECT_TRUE(PkgUrl::resolve(packages.list(), QStringLiteral("pkg:///?dependency=99")).empty());

    const auto named = PkgUrl::packagesWithIdentifier(packages.list(), QStringLiteral("StoneBase"));
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named.front().get(), packages.base);
}

TEST_F(PkgUrlPackages, IdentifiersWithReservedCharactersResolveToTheirObject)
{
    auto* resource = dynamic_cast<Resource*>(packages.base->content.at(1));
    ASSERT_TRUE(resource);
    // Written bare, this name would split into two segments and bring a query item v of its own.
    resource->identifier().fromString("rock/albedo?v=2&w");
    const QString url = PkgUrl::fromObject(resource);
    EXPECT_EQ(PkgUrl::dependencyUid(url), 1010u);
    const PkgUrl::ObjectRefs found = PkgUrl::resolve(packages.list(), url);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().get(), resource);
}

TEST_F(PkgUrlPackages, ObjectsWithoutARegisteredPackageHaveNoUrl)
{
    // This package was never entered in the manager's table, so its url has no dependency item and
    // only the scheme and empty path remain.
    const std::unique_ptr<Package> loose = Package::create(QStringLiteral("Loose"), QString());
    EXPECT_EQ(PkgUrl::fromObject(loose.get()), QStringLiteral("pkg:///"));
    EXPECT_EQ(PkgUrl::fromObject(nullptr), QString());

    // Only the table entry goes; the package object is still there, as layered() reads from it
    // next. Without the entry its graph has no url, and uid 2020, which resolved in the test
    // above, finds nothing.
    packages.manager->entryTable()->removeEntry(packages.layered);
    EXPECT_EQ(PkgUrl::fromObject(layered()), QString());
    EXPECT_TRUE(PkgUrl::resolve(packages.list(), QStringLiteral("pkg:///?dependency=2020")).empty());
}
