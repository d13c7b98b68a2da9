// Workflow channels and the built-in table.
#include "renderablebase/WorkflowChannel.h"

#include "data/serialization/SerializationNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace Tev::RenderableBase;
using Tev::Data::Serialization::Node;

// Rows are compared by position, so the order of the built-in table is part of what this test pins
// down. Reordering the table fails it even if every row keeps its values.
TEST(WorkflowChannel, TheBuiltInTable)
{
    struct Row {
        uint8_t kind;
        const char* name;
        const char* label;
        QVector4D value;
        uint32_t format;
    };
    const QVector4D black(0, 0, 0, 1);
    std::vector<Row> rows{
        {1, "baseColor", "Base Color", black, 5},
        {0, "diffuse", "Diffuse", black, 5},
        {7, "normal", "Normal", {0, 0, 1, 1}, 10},
        {14, "roughness", "Roughness", {0, 0, 0, 0}, 1},
        {32, "metallic", "Metallic", {0, 0, 0, 0}, 1},
        {9, "height", "Height", {0, 0, 0, 0}, 7},
        {5, "ambientOcclusion", "Ambient Occlusion", {1, 0, 0, 0}, 7},
        {2, "opacity", "Opacity", {1, 1, 1, 1}, 1},
        {12, "specularLevel", "Specular Level", {0.5f, 0.5f, 0.5f, 0.5f}, 1},
        {11, "specular", "Specular", black, 5},
        {13, "glossiness", "Glossiness", black, 5},
    };
    const std::vector<std::string> scans{"1", "2", "3", "4", "5", "6", "7", "8"};
    std::vector<std::string> names, labels;
    for (const std::string& n : scans) {
        names.push_back("scan" + n);
        labels.push_back("Scan " + n);
    }
    // Runs only after both string vectors are complete, because the rows keep raw c_str()
    // pointers. A later push_back could reallocate a vector and leave earlier pointers dangling.
    // All eight scan rows share kind 35, so only name and label tell them apart.
    for (size_t i = 0; i < 8; ++i)
        rows.push_back({35, names[i].c_str(), labels[i].c_str(), black, 5});
    const std::vector<WorkflowChannel>& table = builtInUsages();
    // Eleven rows written out above plus eight scans make 19. A fatal assertion is needed here,
    // since the loop below indexes the table by the expected rows and would run past the end of a
    // shorter one.
    ASSERT_EQ(table.size(), 19u);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(table[i].usage().baseUsage(), rows[i].kind);
        EXPECT_EQ(table[i].usage().resolvedName(), QString::fromLatin1(rows[i].name));
        EXPECT_EQ(table[i].usage().label(), QString::fromLatin1(rows[i].label));
        EXPECT_EQ(table[i].label(), QString::fromLatin1(rows[i].label));
        EXPECT_EQ(table[i].defaultValue(), rows[i].value);
        EXPECT_EQ(table[i].pixelFormat(), rows[i].format);
    }
    // Compares addresses, not contents: a second call must hand back the same table, so a
    // reference taken earlier still names the current one.
    EXPECT_EQ(&builtInUsages(), &table);
}

TEST(WorkflowChannel, BuiltInRowsOfUsages)
{
    struct Case {
        Usage usage;
        const char* row; // null: none
    };
    // A Custom usage is looked up by name regardless of case, so "SCAN2" finds "scan2" while
    // "scan9" finds nothing. Other kinds are looked up by kind alone: "anything" with kind
    // Metallic gives the metallic row. Diffuse yields null here although the table itself holds a
    // diffuse row.
    const Case cases[] = {
        {Usage(QStringLiteral("SCAN2"), QString(), Usage::Custom), "scan2"},
        {Usage(QStringLiteral("scan9"), QString(), Usage::Custom), nullptr},
        {Usage(QStringLiteral("diffuse"), QString(), Usage::Diffuse), nullptr},
        {Usage(QStringLiteral("panorama"), QString(), Usage::Panorama), nullptr},
        {Usage(QStringLiteral("anything"), QString(), Usage::Metallic), "metallic"},
        {Usage(QStringLiteral("x"), QString(), Usage::Specular), "specular"},
        {Usage(QStringLiteral("x"), QString(), Usage::AmbientOcclusion), "ambientOcclusion"},
        {Usage(), nullptr},
    };
    for (const Case& test : cases) {
        const std::unique_ptr<WorkflowChannel> row = builtInUsage(test.usage);
        if (!test.row) {
            EXPECT_EQ(row, nullptr) << test.usage.resolvedName().toStdString();
            continue;
        }
        // Fatal, because the next check dereferences the pointer.
        ASSERT_NE(row, nullptr) << test.row;
        EXPECT_EQ(row->usage().resolvedName(), QString::fromLatin1(test.row));
    }
}

// Graphs label their outputs by identifier ("baseColor"), an image layer its
// channels by name ("Scan 1"): every list shows the built-in channel's label.
TEST(WorkflowChannel, AUsageIsShownByItsBuiltInChannelsLabel)
{
    struct Case {
        Usage usage;
        const char* shown;
    };
    // The built-in label wins even over a label the usage carries itself: "baseColor" labelled
    // "baseColor" is shown as "Base Color". The usage's own text counts only when no built-in
    // channel matches, as with "dirt".
    const Case cases[] = {
        {Usage(QStringLiteral("baseColor"), QStringLiteral("baseColor"), Usage::BaseColor), "Base Color"},
        {Usage(QStringLiteral("ambientOcclusion"), QStringLiteral("ambientOcclusion"), Usage::AmbientOcclusion),
         "Ambient Occlusion"},
        {Usage(QStringLiteral("specularLevel"), QStringLiteral("specularLevel"), Usage::SpecularLevel),
         "Specular Level"},
        // Diffuse has no row of builtInUsage's lookup, but a label.
        {Usage(QStringLiteral("diffuse"), QStringLiteral("diffuse"), Usage::Diffuse), "Diffuse"},
        {Usage(QStringLiteral("SCAN1"), QString(), Usage::Custom), "Scan 1"},
        {Usage(QStringLiteral("glossiness"), QString(), Usage::Glossiness), "Glossiness"},
        // Other channels keep their own label, else their name.
        {Usage(QStringLiteral("dirt"), QStringLiteral("Dirt Mask"), Usage::Custom), "Dirt Mask"},
        {Usage(QStringLiteral("dirt"), QString(), Usage::Custom), "dirt"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(usageDisplayName(test.usage), QString::fromLatin1(test.shown)) << test.shown;
}

TEST(WorkflowChannel, EqualityIgnoresLabelsAndKindsButNotValues)
{
    // The first comparison changes the case of the name, the kind and the label at once and must
    // still be equal. The next two keep all of those and change just the value or just the pixel
    // format.
    const WorkflowChannel channel(Usage(QStringLiteral("normal"), QStringLiteral("Normal"), Usage::Normal),
                                  QStringLiteral("Normal"), QVector4D(0, 0, 1, 1), 10);
    EXPECT_EQ(channel, WorkflowChannel(Usage(QStringLiteral("NORMAL"), QString(), Usage::Custom),
                                       QStringLiteral("Other"), QVector4D(0, 0, 1, 1), 10));
    // One component differs by 0.00001, which must be enough to separate two channels; a
    // comparison with a looser tolerance would fail here.
    EXPECT_NE(channel, WorkflowChannel(channel.usage(), channel.label(), QVector4D(0, 0, 1, 0.99999f), 10));
    EXPECT_NE(channel, WorkflowChannel(channel.usage(), channel.label(), QVector4D(0, 0, 1, 1), 5));
    // NaN compares unequal to itself, so a channel holding it differs even from itself. A shortcut
    // in the comparison that returns true for identical addresses would break this.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const WorkflowChannel notANumber(channel.usage(), QVector4D(nan, 0, 0, 0), 1);
    EXPECT_NE(notANumber, notANumber);

    const WorkflowChannel empty;
    EXPECT_EQ(empty.usage().baseUsage(), Usage::Unset);
    EXPECT_TRUE(empty.label().isEmpty());
    EXPECT_EQ(empty.defaultValue(), QVector4D(0, 0, 0, 0));
    EXPECT_EQ(empty.pixelFormat(), 1u);
}

TEST(WorkflowChannel, StoredFormRoundTrips)
{
    registerUsageTypes();
    // The usage label "Spec" and the channel label "Specular Level" differ on purpose, so that the
    // checks below can tell which of the two was written and which comes back.
    const WorkflowChannel channel(Usage(QStringLiteral("specularLevel"), QStringLiteral("Spec"), Usage::SpecularLevel),
                                  QStringLiteral("Specular Level"), QVector4D(0.5f, 0.25f, 1, 0), 7);
    Node node;
    channel.writeToNode(node);
    const QByteArray json = node.toByteArray();
    EXPECT_TRUE(json.contains(R"("className":"Tev::RenderableBase::WorkflowChannel","classVersion":100)")) << json.constData();
    EXPECT_TRUE(json.contains(R"("label":{"className":"QString","value":"Specular Level"})")) << json.constData();
    EXPECT_TRUE(json.contains(R"("pixelFormat":{"className":"unsigned int","value":7})")) << json.constData();
    EXPECT_TRUE(json.contains(R"("default":{"className":"QVector4D")")) << json.constData();
    // The closing quote in the pattern matters: "Specular Level" also contains Spec, but followed
    // by a "u", so only text ending in Spec could match.
    EXPECT_FALSE(json.contains("Spec\"")) << "the usage's label is not stored";
    WorkflowChannel back;
    back.readFromNode(node);
    EXPECT_EQ(back, channel);
    // Equality ignores labels and kinds, so the check above would pass with both lost. They are
    // therefore compared one by one.
    EXPECT_EQ(back.label(), QStringLiteral("Specular Level"));
    // The usage went in labelled "Spec" and returns with the channel's label, so a round trip does
    // not preserve a usage label that differs from it.
    EXPECT_EQ(back.usage().label(), QStringLiteral("Specular Level"));
    EXPECT_EQ(back.usage().baseUsage(), Usage::SpecularLevel);
    EXPECT_EQ(back.defaultValue(), QVector4D(0.5f, 0.25f, 1, 0));
}

} // namespace
