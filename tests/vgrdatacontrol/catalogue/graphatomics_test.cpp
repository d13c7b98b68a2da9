// The atomic node catalogue over the real description library: the listing
// of every family, the reading of ids and the texts, colours and connectors
// of the atomics.
#include "support/TestSupport.h"
#include "vgrdatacontrol/catalogue/CompGraphAtomic.h"
#include "vgrdatacontrol/catalogue/FuncGraphAtomic.h"
#include "vgrdatacontrol/catalogue/FxMapGraphAtomic.h"
#include "vgrdatacontrol/catalogue/GraphAtomic.h"
#include "vgrdatacontrol/catalogue/ItemGraphAtomic.h"

#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <gtest/gtest.h>

namespace {

using namespace Tev::VGRDataControl;

// Renders atomics as one text line apiece and compares them with a stored listing, then checks how
// ids turn back into atomics and what the makers answer for unknown types. The fixture fills the
// process-wide GraphAtomicMgr with four factories before a test body runs and empties it
// afterwards, so the tests share that singleton. The same dump serves the listing comparison and
// the round trip: two atomics count as equal there when their printed lines are equal. The last
// test stands apart and works on a bare plug-in description without the manager.
QString typesText(const Tev::Module::PropertyDesc& property)
{
    // An input named a that accepts the types 3.0 and 256.0 prints as a[3.0 256.0]; without
    // accepted types it prints as a[].
    QStringList types;
    for (const Tev::Module::Type& type : property.acceptedTypes)
        types << QStringLiteral("%1.%2").arg(type.id).arg(type.qualifier);
    return QString::fromStdString(property.name) + QLatin1Char('[') + types.join(QLatin1Char(' ')) + QLatin1Char(']');
}

// HexArgb puts alpha first, so QColor(64, 172, 185) prints as #ff40acb9. An invalid colour gets a
// word of its own because its name would read like that of opaque black.
QString colourText(const QColor& colour)
{
    return colour.isValid() ? colour.name(QColor::HexArgb) : QStringLiteral("invalid");
}

// One line per atomic: id, label, node type, colours, passthrough flag,
// plug-in inputs and outputs.
QString dump(const QList<GraphAtomicSPtr>& atomics)
{
    QString text;
    QTextStream out(&text);
    for (const GraphAtomicSPtr& atomic : atomics) {
        out << atomic->id() << " | " << atomic->label() << " | " << atomic->nodeType() << " | "
            << colourText(atomic->color()) << " | " << colourText(atomic->categoryColor()) << " | "
            << (atomic->isPassthrough() ? "dot" : "-");
        // An atomic without a description ends its line after the passthrough flag. One with a
        // description but no connectors still prints both the in and the out column, left empty,
        // so the two cases stay distinct in the listing.
        if (const auto desc = atomic->pluginDesc()) {
            QStringList inputs;
            for (const auto& property : desc->inputs.ordered())
                inputs << typesText(*property);
            QStringList outputs;
            for (const auto& property : desc->outputs.ordered())
                outputs << typesText(*property);
            out << " | in " << inputs.join(QLatin1Char(',')) << " | out " << outputs.join(QLatin1Char(','));
        }
        out << '\n';
    }
    return text;
}

class GraphAtomics : public ::testing::Test {
protected:
    void SetUp() override
    {
        GraphAtomicMgr& manager = GraphAtomicMgr::instance();
        // Clearing first drops factories another test may have left in the singleton; a second set
        // would list the atomics twice.
        manager.clearFactories();
        // Item, compositing, FX-map and function factories go in the same order in which the
        // data-control component registers them. The fixture keeps no pointer to them and does not
        // delete them itself.
        manager.addFactory(new ItemGraphAtomicFactory);
        manager.addFactory(new CompGraphAtomicFactory);
        manager.addFactory(new FxMapGraphAtomicFactory);
        manager.addFactory(new FuncGraphAtomicFactory);
    }
    void TearDown() override { GraphAtomicMgr::instance().clearFactories(); }

    // Gives a null pointer for an id that no registered factory reads.
    static GraphAtomicSPtr atomic(const QString& id) { return GraphAtomicMgr::instance().atomic(id); }
};

TEST_F(GraphAtomics, CatalogueListingMatchesTheWrittenListing)
{
    QFile expected(Tev::Test::dataPath(QStringLiteral("vgrdatacontrol/atomic_catalogue.txt")));
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly | QIODevice::Text));
    // SkipEmptyParts drops the empty piece after the final newline. It is applied to both texts,
    // so a missing last newline in the data file makes no difference.
    const QStringList expectedLines = QString::fromUtf8(expected.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList actualLines = dump(GraphAtomicMgr::instance().atomics()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // This has to stop the test, since the loop below uses one index for both lists. The full dump
    // is printed so that an added or missing atomic can be found.
    ASSERT_EQ(actualLines.size(), expectedLines.size()) << dump(GraphAtomicMgr::instance().atomics()).toStdString();
    for (int line = 0; line < actualLines.size(); ++line)
        EXPECT_EQ(actualLines.at(line).toStdString(), expectedLines.at(line).toStdString()) << "line " << line + 1;
}

TEST_F(GraphAtomics, EveryListedIdRoundTripsToAnEqualAtomic)
{
    const QList<GraphAtomicSPtr> listed = GraphAtomicMgr::instance().atomics();
    ASSERT_FALSE(listed.isEmpty());
    const QList<GraphAtomicSPtr> again = GraphAtomicMgr::instance().atomics();
    ASSERT_EQ(listed.size(), again.size());
    for (int index = 0; index < listed.size(); ++index) {
        const GraphAtomicSPtr& original = listed.at(index);
        EXPECT_EQ(original->id(), again.at(index)->id());
        // Two listings hold equal ids in the same order but separate objects: atomics() does not
        // hand out the same instances twice, so pointers must not be used to compare atomics.
        EXPECT_NE(original.data(), again.at(index).data());
        const GraphAtomicSPtr parsed = atomic(original->id());
        ASSERT_TRUE(parsed) << original->id().toStdString();
        // Comparing the dumps covers label, node type, colours, flag and connectors in one step.
        // The braces build a list of one atomic.
        EXPECT_EQ(dump({parsed}), dump({original}));
    }
}

TEST_F(GraphAtomics, IdsAreReadByTheirSchemePathAndFirstQueryItem)
{
    struct Case {
        const char* id;
        int filterType; // -1: no atomic
    };
    // The first uid item wins, so uid=3&uid=4 gives 3, and items before it are passed over, so
    // x=1&uid=12 gives 12. A missing or non-numeric uid reads as 0 and still gives an atomic.
    // Scheme and path must match exactly: capitals, a slash before the query or a missing double
    // slash give none.
    const Case cases[] = {
        {"graphatomic://compnode?uid=3&uid=4", 3},
        {"graphatomic://compnode?x=1&uid=12", 12},
        {"graphatomic://compnode", 0},
        {"graphatomic://compnode?uid=abc", 0},
        {"GRAPHATOMIC://compnode?uid=3", -1},
        {"graphatomic://compnode/?uid=3", -1},
        {"graphatomic:compnode", -1},
        {"", -1},
        {"graphatomic://item_group", -1},
        {"other://compnode?uid=3", -1},
    };
    for (const Case& c : cases) {
        const GraphAtomicSPtr found = atomic(QString::fromLatin1(c.id));
        // Rows with -1 expect a null pointer and must leave the loop body here, because the checks
        // below read through the atomic.
        if (c.filterType < 0) {
            EXPECT_FALSE(found) << c.id;
            continue;
        }
        auto* comp = dynamic_cast<CompGraphAtomic*>(found.data());
        ASSERT_TRUE(comp) << c.id;
        EXPECT_EQ(comp->atomicKind(), CompGraphAtomic::Filter);
        EXPECT_EQ(int(comp->filterType()), c.filterType) << c.id;
        // The id is kept as it was written, not rebuilt from the filter type: the first row keeps
        // its second uid item although that item had no effect.
        EXPECT_EQ(comp->id(), QString::fromLatin1(c.id));
    }

    // For item atomics the path alone selects the kind. The query is ignored for that choice but
    // stays part of the id.
    const GraphAtomicSPtr frame = atomic(QStringLiteral("graphatomic://item_frame?anything"));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->id(), QStringLiteral("graphatomic://item_frame?anything"));
    EXPECT_EQ(dynamic_cast<ItemGraphAtomic*>(frame.data())->itemKind(), ItemGraphAtomic::Frame);
    EXPECT_EQ(frame->label(), QStringLiteral("Frame"));
}

TEST_F(GraphAtomics, WithoutFactoriesNothingIsFound)
{
    GraphAtomicMgr::instance().clearFactories();
    EXPECT_TRUE(GraphAtomicMgr::instance().atomics().isEmpty());
    EXPECT_FALSE(atomic(QStringLiteral("graphatomic://item_pin")));
    EXPECT_FALSE(atomic(QStringLiteral("graphatomic://compnode?uid=1")));
}

TEST_F(GraphAtomics, UnknownTypesAndNamesGiveNoAtomicFromTheMakersAndQuietAtomicsFromIds)
{
    // The makers look the type or name up and return null when it is unknown, in contrast to the
    // ids below.
    EXPECT_FALSE(CompGraphAtomic::fromFilterType(999));
    EXPECT_FALSE(CompGraphAtomic::fromFilterType(-1));
    EXPECT_FALSE(FxMapGraphAtomic::fromName(QStringLiteral("nosuchkind")));
    EXPECT_FALSE(FuncGraphAtomic::fromFunctionType(4000));

    // Ids are not checked against the library: their atomics answer empty.
    for (const char* id : {"graphatomic://compnode?uid=999", "graphatomic://fxmapnode?name=nosuchkind",
                           "graphatomic://funcnode?uid=4000", "graphatomic://fxmapnode"}) {
        const GraphAtomicSPtr found = atomic(QString::fromLatin1(id));
        ASSERT_TRUE(found) << id;
        EXPECT_TRUE(found->label().isEmpty()) << id;
        EXPECT_TRUE(found->help().isEmpty()) << id;
        // The description exists even for an unknown type and merely has no inputs, so a reader of
        // the connectors meets an empty set and not a null pointer.
        const auto desc = found->pluginDesc();
        ASSERT_TRUE(desc) << id;
        EXPECT_EQ(desc->inputs.size(), 0u) << id;
    }
    // The shared pointer stays in a local variable so that the raw pointer taken from it remains
    // valid for the checks.
    const auto held = atomic(QStringLiteral("graphatomic://fxmapnode"));
    auto* unnamed = dynamic_cast<FxMapGraphAtomic*>(held.data());
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(unnamed->nodeName(), "");
}

TEST_F(GraphAtomics, FxMapKindsOutsideTheListingAreStillReadable)
{
    const GraphAtomicSPtr multi = atomic(QStringLiteral("graphatomic://fxmapnode?name=markovn"));
    ASSERT_TRUE(multi);
    EXPECT_EQ(multi->label(), QStringLiteral("Multi-Switch"));
    EXPECT_FALSE(multi->isPassthrough());
}

TEST_F(GraphAtomics, FunctionTextsComeFromTheCategoryAndLabel)
{
    const GraphAtomicSPtr add = FuncGraphAtomic::fromFunctionType(48);
    ASSERT_TRUE(add);
    EXPECT_EQ(add->label(), QStringLiteral("Add"));
    // The category closes the keyword list, after the words specific to the function: type 48
    // gives + and then Operator, type 61 gives !=, <>, different and then Comparison.
    EXPECT_EQ(add->keywords(), (QStringList{QStringLiteral("+"), QStringLiteral("Operator")}));
    EXPECT_EQ(add->categoryColor(), QColor(64, 172, 185));

    const GraphAtomicSPtr dot = FuncGraphAtomic::fromFunctionType(85);
    ASSERT_TRUE(dot);
    EXPECT_EQ(dot->label(), QStringLiteral("Dot"));
    EXPECT_EQ(dot->keywords(), QStringList{QStringLiteral("Dot")});
    // With no category colour and the passthrough flag set, this atomic shows "invalid" and "dot"
    // in the dump.
    EXPECT_FALSE(dot->categoryColor().isValid());
    EXPECT_TRUE(dot->isPassthrough());

    const QPair<QString, QString> notEqual = FuncGraphAtomic::categoryAndLabel(61);
    EXPECT_EQ(notEqual.first, QStringLiteral("Comparison"));
    const GraphAtomicSPtr different = FuncGraphAtomic::fromFunctionType(61);
    EXPECT_EQ(different->keywords(), (QStringList{QStringLiteral("!="), QStringLiteral("<>"),
                                                  QStringLiteral("different"), QStringLiteral("Comparison")}));

    // A generic input takes the value types of the first generic mask.
    const auto desc = add->pluginDesc();
    ASSERT_TRUE(desc);
    const auto a = desc->inputs.find("a");
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->acceptedTypes.empty());
    EXPECT_EQ(desc->attributes.get("displayName"), "Add");
    // The description is named by the full id including its query, while its kind is just the path
    // part, funcnode.
    EXPECT_EQ(desc->name, "graphatomic://funcnode?uid=48");
    EXPECT_EQ(desc->kind, "funcnode");
}

TEST_F(GraphAtomics, CompositingFixedAtomicsHaveTheirConnectors)
{
    const GraphAtomicSPtr output = CompGraphAtomic::output();
    const auto outputDesc = output->pluginDesc();
    // The size must hold before front() is read, as front() on an empty container is undefined.
    ASSERT_EQ(outputDesc->inputs.size(), 1u);
    EXPECT_EQ(outputDesc->inputs.ordered().front()->name, "inputNodeOutput");
    EXPECT_EQ(outputDesc->outputs.size(), 0u);
    // The input atomics mirror the output atomic: one output and no inputs. The braced list holds
    // shared pointers, so the atomics live as long as the loop.
    for (const GraphAtomicSPtr& input :
         {CompGraphAtomic::inputColor(), CompGraphAtomic::inputGrayscale(), CompGraphAtomic::inputValue()}) {
        const auto desc = input->pluginDesc();
        EXPECT_EQ(desc->inputs.size(), 0u);
        ASSERT_EQ(desc->outputs.size(), 1u);
        EXPECT_EQ(desc->outputs.ordered().front()->name, "unique_filter_output");
        EXPECT_FALSE(input->isPassthrough());
    }
    // Filter type 26 is the compositing passthrough, as type 85 is among the functions.
    EXPECT_TRUE(CompGraphAtomic::fromFilterType(26)->isPassthrough());
}

TEST(AddPluginProperties, ANameIsAddedOnce)
{
    Tev::Module::PluginDesc desc("graphatomic://x", "compnode");
    int notified = 0;
    auto observer = std::make_shared<Tev::Module::Notifier::Observer>([&notified] { ++notified; });
    desc.inputsNotifier.subscribe(observer);
    // Both calls use one name. Afterwards there is a single input with two accepted types, and the
    // observer has run once and not twice.
    addPluginInput(desc, "input1", 3);
    addPluginInput(desc, "input1", 256);
    EXPECT_EQ(desc.inputs.size(), 1u);
    EXPECT_EQ(desc.inputs.find("input1")->acceptedTypes.size(), 2u);
    EXPECT_EQ(notified, 1);
}

} // namespace
