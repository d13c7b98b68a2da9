// Uids drawn from a pinned clock and counter against a real listed package,
// the identifier character rule, cleaning and numbering of wanted names, and
// identifiers made unique through the package URLs of the listed content.
#include "PackagesHarness.h"

#include "data/modifications/HistoryScratch.h"
#include "data/modifications/ModificationContext.h"
#include "vgrdata/content/ContentSupport.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Group.h"
#include "vgrdatacontrol/utilities/Identifiers.h"
#include "vgrdatacontrol/utilities/ObjectUrls.h"
#include "vgrdatacontrol/packages/PkgUrl.h"

#include <set>

using namespace Tev::VGRDataControl;
using namespace Tev::VGRData::Content;

namespace {

// Pins the uid clock and counter for one test and restores the system clock.
class PinnedUids {
public:
    PinnedUids(std::int64_t seconds, unsigned int counter)
    {
        // Captured by value, because the stored clock is called long after the constructor's
        // parameter is gone.
        setUidClock([seconds] { return seconds; });
        setUidCounter(counter);
    }
    ~PinnedUids()
    {
        setUidClock({});
        // A fixed value, not the one found before, so what later tests start from does not depend
        // on how many seeds this one drew.
        setUidCounter(4087006863u);
    }
};

class ListedBricks : public ::testing::Test, protected Tev::Test::ListedBricksPackage {
protected:
    ListedBricks() : ListedBricksPackage(false) {}
};

// A seed is the time plus a counter that goes up with each draw. The first seed is the first
// candidate, and while a candidate is taken or zero, the low byte of the next seed is added to it.
TEST(UidRuleTest, StepsPastTakenAndZeroByTheLowByteOfFurtherSeeds)
{
    {
        PinnedUids pinned(1000, 20);
        EXPECT_EQ(nextUidSeed(), 1020u);
        EXPECT_EQ(nextUidSeed(), 1021u) << "the counter advances within one second";
    }
    {
        // Seeds 1020, 1021, 1022: 1020 and 1020 + (1021 & 0xFF) are taken.
        PinnedUids pinned(1000, 20);
        const std::set<unsigned int> taken{1020u, 1020u + (1021u & 0xFFu)};
        // The low bytes of 1021 and 1022 are 253 and 254, so the candidates are 1020, 1273 and
        // 1527, and the third is free.
        EXPECT_EQ(drawUid([&](unsigned int uid) { return taken.count(uid) > 0; }),
                  1020u + (1021u & 0xFFu) + (1022u & 0xFFu));
    }
    {
        // Time plus counter wraps to 0, which is never given.
        PinnedUids pinned(1, 0xFFFFFFFFu);
        // The counter wraps to 0 as well, so the second seed is 1 + 0 = 1 and the candidate
        // becomes 0 + 1, although no uid is taken.
        EXPECT_EQ(drawUid([](unsigned int) { return false; }), 1u);
    }
    {
        // Only the low 32 bits of the time take part.
        PinnedUids pinned((std::int64_t{1} << 32) + 5, 0);
        EXPECT_EQ(nextUidSeed(), 5u);
    }
}

TEST_F(ListedBricks, GeneratedUidAvoidsEveryUidOfThePackage)
{
    ASSERT_TRUE(graph);
    // The graph goes in one level below the folder, to show that the search covers nested content
    // and not just the package's direct children.
    Group* folder = insert(bricks->content, Group::create(QStringLiteral("folder"), QString()));
    Graph* deep = insert(folder->content, Graph::create(QStringLiteral("deep"), QString()));
    assignDetached(folder->uid(), 700u);
    assignDetached(deep->uid(), 300u + (301u & 0xFFu));
    // The first sum hits the graph, the first step the graph inside the folder.
    PinnedUids pinned(100, 200);
    const unsigned int uid = generateUid(&folder->content);
    // Candidates are 300, then 300 + 45 = 345, then 345 + 46 = 391.
    EXPECT_EQ(uid, 300u + (301u & 0xFFu) + (302u & 0xFFu));
    // Sets the same pair again, so the seeds start over at 300 and the two results can be
    // compared.
    PinnedUids again(100, 200);
    EXPECT_EQ(generateUid(bricks), uid) << "the package itself gives the same scope";
}

TEST(IdentifierRuleTest, SanitizingReplacesUnitForUnit)
{
    // The rows cover empty text, separators, punctuation that is allowed, letters and digits
    // beyond ASCII, and a character outside the basic plane. That last one takes two UTF-16 units,
    // so it leaves two underscores.
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QString(), QString()},
        {QStringLiteral("a b.c#d&e?f"), QStringLiteral("a_b_c_d_e_f")},
        {QStringLiteral("_[]{}-+^@=%,!"), QStringLiteral("_[]{}-+^@=%,!")},
        {QString::fromUtf8("é\u0436\u00b2/\"x"), QString::fromUtf8("é\u0436\u00b2__x")},
        {QString::fromUtf8("9\U0001F600"), QStringLiteral("9__")},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(sanitizeIdentifier(item.in), item.out) << item.in.toStdString();
        EXPECT_EQ(sanitizeIdentifier(item.in).size(), item.in.size());
    }
}

TEST(IdentifierRuleTest, CleaningAndNumberedVariants)
{
    std::set<QString> taken;
    // Refers to the set itself, so each new assignment to taken below changes what the test
    // answers.
    const NameExistsTest exists = [&taken](QString& name) { return taken.count(name) > 0; };
    EXPECT_EQ(cleanIdentifier(QString(), QStringLiteral("input"), exists), QStringLiteral("input"));
    taken = {QStringLiteral("input"), QStringLiteral("input_1")};
    // The fallback name is numbered like any other: input and input_1 are taken, so input_2 is
    // next.
    EXPECT_EQ(cleanIdentifier(QString(), QStringLiteral("input"), exists), QStringLiteral("input_2"));
    // The name is cleaned before it is looked up, and in_put is free.
    EXPECT_EQ(cleanIdentifier(QStringLiteral("in put"), QStringLiteral("input"), exists), QStringLiteral("in_put"));

    taken = {QStringLiteral("n_0009"), QStringLiteral("n_9"), QStringLiteral("n_10"), QStringLiteral("m_"),
             QStringLiteral("m_ab")};
    // The digits after the underscore count as a number and lose their leading zeros. As n_9 and
    // n_10 are taken too, the result is n_11.
    EXPECT_EQ(makeUniqueName(QStringLiteral("n_0009"), exists), QStringLiteral("n_11"));
    // Without digits after the underscore there is no number to raise, so the whole name is kept
    // and _1 is added.
    EXPECT_EQ(cleanIdentifier(QStringLiteral("m_"), QString(), exists), QStringLiteral("m__1"));
    EXPECT_EQ(cleanIdentifier(QStringLiteral("m_ab"), QString(), exists), QStringLiteral("m_ab_1"));
    // The name test is needed even for a plain name, and calling an empty std::function throws.
    EXPECT_THROW(makeUniqueName(QStringLiteral("x"), NameExistsTest()), std::bad_function_call);
}

TEST_F(ListedBricks, UniqueIdentifiersFollowThePackageUrls)
{
    ASSERT_TRUE(graph);
    // An empty name stays empty here, as there is no fallback name to number.
    EXPECT_EQ(uniqueIdentifier(bricks, QString()), QString());
    EXPECT_EQ(uniqueIdentifier(bricks, QStringLiteral("fresh name")), QStringLiteral("fresh_name"));
    // The listed graph already has this name. Passing the graph as the third argument in the next
    // check leaves it out of the comparison, so it may keep its own name.
    EXPECT_EQ(uniqueIdentifier(bricks, QStringLiteral("bricks")), QStringLiteral("bricks_1"));
    EXPECT_EQ(uniqueIdentifier(bricks, QStringLiteral("bricks"), graph), QStringLiteral("bricks"));
    EXPECT_EQ(uniqueIdentifierInPackage(graph, QStringLiteral("bricks")), QStringLiteral("bricks"));

    Graph* minus = insert(bricks->content, Graph::create(QStringLiteral("g_-2"), QString()));
    assignDetached(minus->uid(), 4242u);
    // The number is read with its sign, so one more than -2 is -1.
    EXPECT_EQ(uniqueIdentifier(bricks, QStringLiteral("g_-2")), QStringLiteral("g_-1"));

    auto loose = Group::create(QStringLiteral("loose"), QString());
    EXPECT_EQ(uniqueIdentifier(loose.get(), QStringLiteral("x")), QString()) << "outside every package";

    EXPECT_EQ(uniqueIdentifierInPackage(bricks, QStringLiteral("Deps C")), QStringLiteral("Deps_C"));
    // The codes checked here are 0 for an identifier the object can have, 1 for one that another
    // object holds, and 2 for an empty one or an object outside every package.
    EXPECT_EQ(checkIdentifier(graph, QStringLiteral("bricks")), 0);
    EXPECT_EQ(checkIdentifier(minus, QStringLiteral("bricks")), 1);
    EXPECT_EQ(checkIdentifier(graph, QString()), 2);
    EXPECT_EQ(checkIdentifier(loose.get(), QStringLiteral("x")), 2);
}

TEST_F(ListedBricks, ObjectUrlServices)
{
    ASSERT_TRUE(graph);
    bool ok = false;
    const QString url = urlOfObject(graph, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(objectOfUrl(url), graph);

    ok = false;
    urlOfObject(ObjectBox(), &ok);
    EXPECT_FALSE(ok) << "left as the caller set it";

    // No candidates give null. A single candidate is taken even if its URL does not match, but
    // with two that do not match there is no ground to choose, so the result is null.
    EXPECT_EQ(pickObjectForUrl({}, url), nullptr);
    auto loose = Group::create(QStringLiteral("loose"), QString());
    EXPECT_EQ(pickObjectForUrl({ObjectBox(loose.get())}, QStringLiteral("pkg://nowhere")), loose.get());
    auto other = Group::create(QStringLiteral("other"), QString());
    EXPECT_EQ(pickObjectForUrl({ObjectBox(loose.get()), ObjectBox(other.get())}, QStringLiteral("pkg://nowhere")),
              nullptr);
    EXPECT_EQ(objectOfUrl(url + QStringLiteral("_missing")), nullptr);
}

} // namespace
