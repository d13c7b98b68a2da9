/*
 * Checks the fixed vocabularies of the description library: names of type codes, colour spaces,
 * output usages with their default colour space and components, and static variables. Usages can
 * be added at run time to a process-wide instance, so the tests that add some use a fixture that
 * releases it afterwards. Colour space defaults are looked up by usage and fall back to "Passthru"
 * when the usage is unknown. Errors are observed through a debug listener that collects the
 * messages sent while it exists.
 */
#include "vgrdata/library/ColorSpaces.h"
#include "vgrdata/library/OutputComponents.h"
#include "vgrdata/library/OutputUsage.h"
#include "vgrdata/library/StaticVariables.h"
#include "vgrdata/library/TypeEnum.h"

#include "image/core/DebugListener.h"

#include <QMetaMethod>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tev::VGRData::Desc;

namespace {

// Holds its own strings, so a message can be examined after the sender's character pointers have
// gone out of use.
struct CapturedMessage {
    uint32_t level;
    std::string text;
    std::string sourceFile;
    int32_t line;
};

class CapturingListener : public Tev::DebugListener {
public:
    void message(uint32_t level, const char* text, const char* sourceFile, int32_t line) override
    {
        // Building std::string from a character pointer requires it to be non-null, so this
        // listener suits senders that pass both a text and a source file.
        messages.push_back({level, text, sourceFile, line});
    }
    std::vector<CapturedMessage> messages;
};

// Usages added by a test must not leak into the next one.
class OutputUsageTest : public ::testing::Test {
protected:
    // Runs after each test of the fixture, even when an assertion ended that test early, which a
    // release() call at the end of the test body would not.
    void TearDown() override { OutputUsage::release(); }
};

} // namespace

TEST(TypeCodes, CombinedAndUnnamedCodesHaveNoName)
{
    EXPECT_EQ(typeName(Type::STRING), QStringLiteral("STRING"));
    EXPECT_EQ(typeLabel(Type::INTEGER3), QStringLiteral("Integer 3"));
    // Names belong to whole codes and are not put together from bits: 3 is 1 + 2 and still
    // unknown. Some single bits, such as 8 and 131072, have no name either.
    for (uint32_t code : {3u, 2304u, 20471u, 32768u, 65536u, 131072u, 0u, 8u}) {
        EXPECT_EQ(typeName(code), QStringLiteral("Unknown type")) << code;
        EXPECT_EQ(typeLabel(code), QStringLiteral("Unknown type")) << code;
    }
}

TEST(ColorSpaces, PositionOutOfRangeIsReportedAndAnswersPassthru)
{
    // Nothing registers the listener explicitly; constructing it is enough for the messages to
    // arrive, so it has to exist before the first call.
    CapturingListener listener;
    EXPECT_EQ(predefinedColorSpace(1), QStringLiteral("Linear"));
    // The trailing space belongs to the name. Trimming it on one side would make comparisons with
    // this colour space fail.
    EXPECT_EQ(predefinedColorSpace(5), QStringLiteral("NormalXYZRight "));
    EXPECT_TRUE(listener.messages.empty());

    EXPECT_EQ(predefinedColorSpace(6), QStringLiteral("Passthru"));
    EXPECT_EQ(predefinedColorSpace(-1), QStringLiteral("Passthru"));
    ASSERT_EQ(listener.messages.size(), 2u);
    EXPECT_EQ(listener.messages[0].level, uint32_t(Tev::DebugLevelError));
    EXPECT_EQ(listener.messages[0].text, "Invalid Predefined ColorSpace");
    // The source file and line are part of the expected message as fixed values, so moving the
    // reporting code must not change them.
    EXPECT_EQ(listener.messages[0].sourceFile, "src/tevcommon/vgrdata/src/descoutputusage");
    EXPECT_EQ(listener.messages[0].line, 288);
}

TEST(ColorSpaces, UsageDefaultsDependOnLinearOnlyForColourAndHeight)
{
    struct Case {
        const char* usage;
        bool linear;
        const char* expected;
    };
    // Only the colour usages and "height" react to the linear flag, and in different ways:
    // "diffuse" goes from sRGB to Linear, "height" from SNorm to Passthru. "Diffuse" with a
    // capital counts as an unknown usage.
    const Case cases[] = {
        {"normal", true, "NormalXYZRight "},  {"normal", false, "NormalXYZRight "},
        {"diffuse", true, "Linear"},          {"diffuse", false, "sRGB"},
        {"height", false, "SNorm"},           {"height", true, "Passthru"},
        {"specularColor", false, "Passthru"}, {"coatColor", false, "sRGB"},
        {"Diffuse", false, "Passthru"},       {"no such usage", true, "Passthru"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(defaultColorSpaceForUsage(QString::fromLatin1(c.usage), c.linear), QString::fromLatin1(c.expected))
            << c.usage << " linear=" << c.linear;
    }
    // The code order puts Linear before sRGB, unlike the list of names.
    EXPECT_EQ(colorSpaceCodeForUsageIndex(0, true), 0);
    // Code 1 means sRGB here, while position 1 of the name list is "Linear". A code must therefore
    // not be used as an index into predefinedColorSpaces().
    EXPECT_EQ(colorSpaceCodeForUsageIndex(0, false), 1);
    EXPECT_EQ(predefinedColorSpaces().at(1), QStringLiteral("Linear"));
    // An index of -1, as for a usage that was not found, gives the fallback codes instead of an
    // error.
    EXPECT_EQ(colorSpaceCodeForUsageIndex(-1, false), 2);
    EXPECT_EQ(defaultComponentsForUsageIndex(-1), 1);
}

TEST_F(OutputUsageTest, AddedUsageIsAppendedWithPassthruAndRgbAndSignalled)
{
    OutputUsage* usages = OutputUsage::instance();
    // The spy has to be connected before the entry is added, since it records just the signals
    // emitted after its creation.
    QSignalSpy spy(usages, &OutputUsage::entryAdded);
    ASSERT_FALSE(usages->contains(QStringLiteral("sheen")));

    usages->addEntry(QStringLiteral("sheen"));
    int position = -1;
    ASSERT_TRUE(usages->indexOf(QStringLiteral("sheen"), position));
    // The built-in usages take the positions 0 to 35, so the first addition lands at 36.
    EXPECT_EQ(position, 36);
    EXPECT_EQ(usages->name(36), QStringLiteral("sheen"));
    EXPECT_EQ(defaultColorSpaceForUsage(QStringLiteral("sheen"), false), QStringLiteral("Passthru"));
    // The components code is a position in the entries of OutputComponents, which is how it
    // becomes the name "RGB".
    EXPECT_EQ(OutputComponents::instance()->entries().at(defaultComponentsForUsageIndex(position)),
              QStringLiteral("RGB"));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("sheen"));

    // No duplicate check: the caller is expected to ask contains() first.
    usages->addEntry(QStringLiteral("sheen"));
    usages->addEntry(QStringLiteral("normal"));
    // 36 built-in usages and three additions make 39, the repeated "sheen" and "normal" included.
    EXPECT_EQ(usages->entries().size(), 39);
    ASSERT_TRUE(usages->indexOf(QStringLiteral("normal"), position));
    // The search returns the first match, so the built-in "normal" at 7 hides the one appended at
    // the end.
    EXPECT_EQ(position, 7);
    EXPECT_FALSE(usages->indexOf(QStringLiteral("Normal"), position));
}

TEST_F(OutputUsageTest, ReleaseDropsUsagesAddedAtRunTime)
{
    OutputUsage::instance()->addEntry(QStringLiteral("sheen"));
    OutputUsage::release();
    // instance() is asked again after release(), because a pointer obtained earlier must not be
    // relied on once the instance has been given up.
    EXPECT_FALSE(OutputUsage::instance()->contains(QStringLiteral("sheen")));
    EXPECT_EQ(OutputUsage::instance()->entries().size(), OutputUsage::kBuiltInCount);
}

TEST_F(OutputUsageTest, MetaObjectNamesClassSignalAndSingletonBase)
{
    OutputUsage* usages = OutputUsage::instance();
    const QMetaObject* meta = usages->metaObject();
    EXPECT_STREQ(meta->className(), "Tev::VGRData::Desc::OutputUsage");
    // indexOfSignal() wants the normalised signature, without const, reference or parameter name.
    const int index = meta->indexOfSignal("entryAdded(QString)");
    ASSERT_GE(index, 0);
    const QList<QByteArray> names = meta->method(index).parameterNames();
    ASSERT_EQ(names.size(), 1);
    // The parameter name comes from the signal's declaration, so renaming it there changes the
    // meta-object and fails this check.
    EXPECT_EQ(names.at(0), QByteArray("value"));

    void* base = usages->qt_metacast("Tev::Core::Singleton<OutputUsage>");
    // qt_metacast() returns an untyped pointer, so it must already point at the Singleton base
    // subobject, whose address can differ from that of the whole object. The static_cast supplies
    // the address to compare with.
    EXPECT_EQ(base, static_cast<Tev::Core::Singleton<OutputUsage>*>(usages));
}

TEST(StaticVariables, NameIndexFindsPositions)
{
    // The variables come from a shared instance, and a position is the identity of a name here:
    // inserting one in the middle would shift "$inheritedsizelog2" from 10. Unknown names give -1.
    const StaticVariables* variables = StaticVariables::instance();
    EXPECT_EQ(variables->indexOf(QStringLiteral("$time")), 0);
    EXPECT_EQ(variables->indexOf(QStringLiteral("$inheritedsizelog2")), 10);
    EXPECT_EQ(variables->indexOf(QStringLiteral("$outputsize")), -1);
}
