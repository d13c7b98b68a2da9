// Channel usages: the resolution rule, names, the two ways between usage
// kinds and framework channels, the display order, list comparisons, the
// stored form with its version-100 upgrade, and the QVariant functions.
#include "renderablebase/RenderableBaseLogger.h"
#include "renderablebase/Usage.h"
#include "renderablebase/WorkflowChannel.h"

#include "core/Exception.h"
#include "data/serialization/QVariantSerializer.h"
#include "data/serialization/SerializationNode.h"

#include "nimbra/description/ChannelUse.h"

#include "support/LogCapture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using RefusedError = Tev::Exception::Exception<1, Tev::Exception::InternalException>;

using namespace Tev::RenderableBase;
using Tev::Data::Serialization::Node;

// Checks Usage first as a value and then in its stored form, mostly against tables of numbers and
// names written out here. The tests of the stored form begin with registerUsageTypes, because
// reading needs the registered class name, version and upgrade. Their hand-written documents come
// from parse, which saves the text to a temporary file, since Node::load takes a URL. The folder
// vanishes when parse returns, so the node must not need the file after that.
Node parse(const QByteArray& json)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc.json"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(json);
    file.close();
    return Node::load(QUrl::fromLocalFile(path));
}

TEST(Usage, ResolvesItsNameByKind)
{
    struct Case {
        const char* identifier;
        const char* customName;
        uint8_t kind;
        const char* resolved;
    };
    // The kind decides which string counts. Kind 20 gives "coatWeight" whatever the strings are.
    // Kind 35 takes the custom name, "glow", and falls back to the identifier "out" when that name
    // is empty. Kind 36 takes the identifier even though a custom name is given. Kind 200 lies
    // outside the table and gives "UNKNOWN".
    const Case cases[] = {
        {"baseColor", "BaseColor", 1, "baseColor"}, {"anything", "Whatever", 20, "coatWeight"},
        {"x", "y", 21, "coatSpecularLevel"},        {"x", "y", 22, "coatColor"},
        {"x", "y", 23, "coatRoughness"},            {"x", "y", 24, "coatNormal"},
        {"x", "y", 27, "scattering"},               {"out", "glow", 35, "glow"},
        {"out", "", 35, "out"},                     {"out", "glow", 36, "out"},
        {"x", "y", 13, "glossiness"},               {"x", "y", 33, "panorama"},
        {"x", "y", 200, "UNKNOWN"},
    };
    for (const Case& test : cases) {
        const Usage usage(test.identifier, test.customName, "Label", test.kind);
        EXPECT_EQ(usage.resolvedName(), QString::fromLatin1(test.resolved)) << int(test.kind);
        EXPECT_EQ(usage.label(), QStringLiteral("Label"));
        EXPECT_EQ(usage.baseUsage(), test.kind);
    }
    const Usage empty;
    EXPECT_TRUE(empty.resolvedName().isEmpty());
    EXPECT_TRUE(empty.label().isEmpty());
    EXPECT_EQ(empty.baseUsage(), Usage::Unset);
}

TEST(Usage, BaseUsageNamesAreTheFrameworksChannelNames)
{
    // Each of the kinds 0 to 34 has a framework channel, and the functions have to agree on it:
    // the name is that of the channel, both mappings give the same number, and the way back
    // returns the kind.
    for (uint8_t kind = 0; kind < 35; ++kind) {
        const int channel = Usage::toEngineChannel(kind);
        EXPECT_EQ(Usage::baseUsageName(kind), QString::fromLatin1(Nimbra::channelUseName(channel))) << int(kind);
        EXPECT_EQ(textureUsageToFrameworkChannelUse(kind), channel);
        EXPECT_EQ(baseUsageFromChannel(channel), kind) << "the way back of kind " << int(kind);
    }
    // 35 and 36 take their names from the usage's own strings, so there is no fixed name to return
    // for them.
    for (uint8_t kind : {35, 36, 99})
        EXPECT_EQ(Usage::baseUsageName(kind), QStringLiteral("UNKNOWN"));
    // The loop compares the functions with each other, so the numbers themselves are fixed here.
    // Kinds 13 and 14 lie one channel higher, as channel 13 has no kind of its own, while 32, 33
    // and 34 go to 34, 35 and 33.
    EXPECT_EQ(textureUsageToFrameworkChannelUse(13), 14);
    EXPECT_EQ(textureUsageToFrameworkChannelUse(14), 15);
    EXPECT_EQ(textureUsageToFrameworkChannelUse(32), 34);
    EXPECT_EQ(textureUsageToFrameworkChannelUse(33), 35);
    EXPECT_EQ(textureUsageToFrameworkChannelUse(34), 33);
    EXPECT_EQ(textureUsageToFrameworkChannelUse(35), 36);
    EXPECT_EQ(Usage::toEngineChannel(35), 36);
    // This mapping sends 36 to the same channel as 35, whereas textureUsageToFrameworkChannelUse
    // refuses 36 with an exception.
    EXPECT_EQ(Usage::toEngineChannel(36), 36);
}

TEST(Usage, FrameworkChannelsGiveUsageKinds)
{
    struct Case {
        int32_t channel;
        uint8_t kind;
    };
    // Channels 11 and 13 both give kind 11, so a channel cannot always be recovered from its kind.
    // Numbers outside the known channels, 37 and -1, give 36 and no error.
    for (const Case& test : {Case{0, 0}, Case{10, 10}, Case{11, 11}, Case{13, 11}, Case{12, 12}, Case{14, 13},
                             Case{32, 31}, Case{33, 34}, Case{34, 32}, Case{35, 33}, Case{36, 35}, Case{37, 36},
                             Case{-1, 36}})
        EXPECT_EQ(baseUsageFromChannel(test.channel), test.kind) << test.channel;
}

TEST(Usage, KindsBeyondCustomAreRefusedByTheChannelMapping)
{
    // The capture has to exist before the calls that throw, because each refusal is logged as it
    // happens.
    Tev::Test::LogCapture log(renderableBaseLogger());
    for (uint8_t kind : {36, 40, 255})
        EXPECT_THROW(textureUsageToFrameworkChannelUse(kind),
                     RefusedError);
    ASSERT_EQ(log.lines().size(), 3u);
    EXPECT_EQ(log.lines()[0].tag, "RenderableCacheController");
    EXPECT_EQ(log.lines()[0].message, "Exception thrown: textureUsageToFrameworkChannelUse(): Invalid channel use !");
}

TEST(Usage, ChannelNamesOfFileNames)
{
    // A custom usage gives its custom name, a fixed kind its own name despite the string
    // "whatever", and an unset one the string it was made with.
    EXPECT_EQ(channelName(Usage("out", "scan3", "Scan 3", Usage::Custom)), QStringLiteral("scan3"));
    EXPECT_EQ(channelName(Usage(QStringLiteral("whatever"), QString(), Usage::CoatWeight)), QStringLiteral("coatWeight"));
    EXPECT_EQ(channelName(Usage(QStringLiteral("plain"), QString(), Usage::Unset)), QStringLiteral("plain"));
    EXPECT_EQ(channelName(Usage(QStringLiteral("x"), QString(), Usage::Any)), QStringLiteral("any"));
}

TEST(Usage, DisplayOrderPutsTheMainChannelsFirst)
{
    // Emissive has no rank of its own and therefore comes last, although by the alphabet it would
    // stand before normal and opacity.
    Usages usages{Usage(QStringLiteral("opacity"), QString(), Usage::Opacity),
                  Usage(QStringLiteral("normal"), QString(), Usage::Normal),
                  Usage(QStringLiteral("baseColor"), QString(), Usage::BaseColor),
                  Usage(QStringLiteral("emissive"), QString(), Usage::Emissive)};
    std::sort(usages.begin(), usages.end());
    QStringList names;
    for (const Usage& usage : usages)
        names << usage.resolvedName();
    EXPECT_EQ(names, (QStringList{"baseColor", "normal", "opacity", "emissive"}));

    // Ranks are found without regard to case. Names outside the list, such as "scan1", share
    // 65535, which places them behind all the ranked ones.
    EXPECT_EQ(usageDisplayRank(QStringLiteral("BASECOLOR")), 0);
    EXPECT_EQ(usageDisplayRank(QStringLiteral("specular")), 5);
    EXPECT_EQ(usageDisplayRank(QStringLiteral("Height")), 7);
    EXPECT_EQ(usageDisplayRank(QStringLiteral("specularLevel")), 10);
    EXPECT_EQ(usageDisplayRank(QStringLiteral("scan1")), 65535);
    EXPECT_EQ(usageDisplayRank(QStringLiteral("emissive")), 65535);
    EXPECT_TRUE(lessUsageName(QStringLiteral("Height"), QStringLiteral("aaa")));
    EXPECT_FALSE(lessUsageName(QStringLiteral("aaa"), QStringLiteral("Height")));
    // Both names have rank 65535, so the text decides: "Z" has the code 90 and "a" has 97.
    EXPECT_TRUE(lessUsageName(QStringLiteral("Zed"), QStringLiteral("abc"))) << "Qt's case-sensitive order";
}

TEST(Usage, ListsCompareNamesIgnoringCaseAndOrderMatters)
{
    // The two differ in the case of the name, in the second string and in the kind, yet lists made
    // of them compare equal: only the name counts.
    const Usage upper(QStringLiteral("Normal"), QString(), Usage::Normal);
    const Usage lower(QStringLiteral("normal"), QStringLiteral("other label"), Usage::Custom);
    const Usage height(QStringLiteral("height"), QString(), Usage::Height);
    EXPECT_EQ(Usages{upper}, Usages{lower});
    EXPECT_NE((Usages{lower, height}), (Usages{height, lower}));
    EXPECT_TRUE(containsUsageName(Usages{upper, height}, QStringLiteral("NORMAL")));
    // Whole names are compared, so a beginning such as "norm" does not match.
    EXPECT_FALSE(containsUsageName(Usages{upper}, QStringLiteral("norm")));
    EXPECT_TRUE(containsAnyUsageName(Usages{height}, QStringList{"roughness", "Height"}));
    // With no names to look for there is nothing to match, so the answer is false.
    EXPECT_FALSE(containsAnyUsageName(Usages{height}, QStringList{}));
}

TEST(Usage, StoredFormRoundTripsAndGivesTheNameAsLabel)
{
    registerUsageTypes();
    const Usage usage("out", "scan2", "Scan 2", Usage::Custom);
    Node node;
    usage.writeToNode(node);
    // The text is compared byte for byte, with its keys in alphabetical order. Only the kind and
    // the resolved name are stored; the identifier "out" and the label "Scan 2" are not.
    EXPECT_EQ(node.toByteArray(),
              QByteArray(R"({"baseUsage":{"className":"int","value":35},"className":"Tev::RenderableBase::Usage",)"
                         R"("classVersion":200,"resolvedName":{"className":"QString","value":"scan2"}})"));
    // Made with other values in each member, to show that reading replaces them all. The stored
    // form has no label, so the label becomes the name.
    Usage back(QStringLiteral("x"), QStringLiteral("y"), Usage::Normal);
    back.readFromNode(node);
    EXPECT_EQ(back.resolvedName(), QStringLiteral("scan2"));
    EXPECT_EQ(back.label(), QStringLiteral("scan2"));
    EXPECT_EQ(back.baseUsage(), Usage::Custom);
}

TEST(Usage, OlderDocumentsAreUpgradedOrRefused)
{
    registerUsageTypes();
    // Version 100 and the older class name.
    Node old = parse(R"({"className":"Tev::Sorbex::v2::Usage","classVersion":100,)"
                     R"("identifier":{"className":"QString","value":"output"},)"
                     R"("name":{"className":"QString","value":"Dirt"},)"
                     R"("baseUsage":{"className":"int","value":35}})");
    Usage upgraded;
    // The upgrade applies the rule for names to the old fields: kind 35 is custom, so "Dirt" is
    // taken and not the identifier "output".
    upgraded.readFromNode(old);
    EXPECT_EQ(upgraded.resolvedName(), QStringLiteral("Dirt"));
    EXPECT_EQ(upgraded.baseUsage(), Usage::Custom);

    Node missing = parse(R"({"className":"Tev::RenderableBase::Usage","classVersion":200,)"
                         R"("baseUsage":{"className":"int","value":7}})");
    Usage refused;
    // Caught by hand, because the message has to name the missing member. FAIL covers the case
    // that nothing is thrown.
    try {
        refused.readFromNode(missing);
        FAIL() << "no exception";
    } catch (const Tev::Exception::Data::SerializationException& error) {
        EXPECT_STREQ(error.what(), "deserializeObjectFromSubnode(): Node not found: resolvedName");
    }
    Node wrongClass = parse(R"({"className":"Tev::RenderableBase::WorkflowChannel","classVersion":100})");
    EXPECT_THROW(refused.readFromNode(wrongClass), std::exception);
    // Class, version and member names are right here, and only the type of baseUsage is wrong. The
    // string "7" is not converted to a number.
    Node badMember = parse(R"({"className":"Tev::RenderableBase::Usage","classVersion":200,)"
                           R"("baseUsage":{"className":"QString","value":"7"},)"
                           R"("resolvedName":{"className":"QString","value":"n"}})");
    try {
        refused.readFromNode(badMember);
        FAIL() << "no exception";
    } catch (const Tev::Exception::Data::SerializationException& error) {
        // Only this part of the message is looked for: it has to lead to the member that could not
        // be read.
        EXPECT_NE(std::string(error.what()).find(" <baseUsage"), std::string::npos) << error.what();
    }
}

TEST(Usage, VariantsTravelThroughTheSerializer)
{
    registerUsageTypes();
    Node written;
    // An invalid variant is written as a default usage, so the node can be read like any other and
    // clears the values that back was made with.
    writeUsageVariant(written, QVariant());
    Usage back(QStringLiteral("x"), QString(), Usage::Normal);
    back.readFromNode(written);
    EXPECT_TRUE(back.resolvedName().isEmpty());
    EXPECT_EQ(back.baseUsage(), Usage::Unset);

    Node other;
    writeUsageVariant(other, QVariant(QStringLiteral("not a usage")));
    // Starts as an int, so that the check of the type shows that reading replaced the whole
    // variant.
    QVariant read = QVariant(5);
    readUsageVariant(other, read);
    ASSERT_EQ(read.userType(), qMetaTypeId<Usage>());
    EXPECT_EQ(read.value<Usage>().baseUsage(), Usage::Unset);

    const Usage normal(QStringLiteral("normal"), QStringLiteral("Normal"), Usage::Normal);
    Node viaSerializer;
    // Here the general serializer has to find the functions for Usage by the type of the variant,
    // while the checks above call them directly.
    Tev::Data::Serialization::QVariantSerializer::instance().serializeToNode(viaSerializer, QVariant::fromValue(normal));
    QVariant restored;
    Tev::Data::Serialization::QVariantSerializer::instance().deserializeFromNode(viaSerializer, restored);
    ASSERT_EQ(restored.userType(), qMetaTypeId<Usage>());
    EXPECT_EQ(restored.value<Usage>().resolvedName(), QStringLiteral("normal"));
    EXPECT_EQ(restored.value<Usage>().baseUsage(), Usage::Normal);
}

} // namespace
