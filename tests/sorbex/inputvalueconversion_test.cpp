// Tweaks as QVariants set on the inputs of a graph instance read from a real
// description, preset texts read back as QVariants, and the QVariant views of
// the descriptions.
#include "SorbexTestKit.h"

#include "sorbex/InputValueConversion.h"
#include "sorbex/SorbexLogger.h"

#include "core/Exception.h"
#include "nimbra/instances/GraphInstance.h"
#include "nimbra/instances/InputInstanceNumerical.h"

#include "support/LogCapture.h"

#include <QVector2D>
#include <QVector3D>
#include <QVector4D>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Tev::Sorbex;
using Nimbra::Math::Vector2;
using Nimbra::Math::Vector4;

namespace {

// Checks how QVariants reach the inputs of a graph instance and how texts and descriptions come
// back as QVariants. For each test the fixture reads inputs.xml and builds an instance from its
// single graph. Tweaks go in through setInputValue and are read back through the typed engine
// input, so a conversion is judged by the number the engine holds. Dirty flags on the outputs show
// whether a set counted as a change, which is why they are cleared before the test body and
// between steps. Preset texts and special input types are checked without an instance.
class InputValues : public ::testing::Test {
protected:
    void SetUp() override
    {
        package = SorbexTest::descriptionPackage("inputs.xml");
        // Fatal on purpose: the next line indexes graphs[0], and a fatal failure in SetUp keeps
        // the test body from running without an instance.
        ASSERT_EQ(package->graphs.size(), 1u);
        instance = std::make_unique<Nimbra::GraphInstance>(package->graphs[0]);
        clean();
    }
    void clean()
    {
        // Taking the flag clears it; the returned state is dropped, since later checks only care
        // about changes made after this point.
        for (const Nimbra::OutputInstancePtr& output : instance->outputs())
            output->takeDirty();
    }
    template <class T>
    Nimbra::InputInstanceNumerical<T>& numeric(uint32_t uid)
    {
        // The uid must exist in inputs.xml, because the pointer is dereferenced unchecked. A T
        // that does not match the input's type throws std::bad_cast instead of reading the wrong
        // storage.
        return dynamic_cast<Nimbra::InputInstanceNumerical<T>&>(*instance->inputByUid(uid));
    }
    Nimbra::InputInstanceBase& input(uint32_t uid) { return *instance->inputByUid(uid); }
    bool dirty(uint32_t outputUid) { return instance->outputByUid(outputUid)->isDirty(); }

    std::unique_ptr<Nimbra::PackageDesc> package;
    // Declared after package so that it is destroyed first: the instance is built from a graph
    // description the package owns.
    std::unique_ptr<Nimbra::GraphInstance> instance;
};

} // namespace

TEST_F(InputValues, ScalarsTakeTheirValueOrConvertOrFallToZero)
{
    // Text that is no number still counts as set: setInputValue returns true and the input holds
    // 0, so the return value does not tell a good conversion from a fallback.
    struct Case {
        QVariant value;
        float expected;
    } cases[] = {
        {QVariant(0.5f), 0.5f},
        {QVariant(QStringLiteral("0.5")), 0.5f},
        {QVariant(2), 2.0f},
        {QVariant(QStringLiteral("no number")), 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(setInputValue(input(21), c.value));
        EXPECT_FLOAT_EQ(numeric<float>(21).getValue(), c.expected) << c.value.toString().toStdString();
    }
    EXPECT_TRUE(setInputValue(input(23), QVariant(QStringLiteral("7"))));
    EXPECT_EQ(numeric<int>(23).getValue(), 7);
}

TEST_F(InputValues, IntegerVectorsRoundHalfUp)
{
    // A half goes towards positive infinity, not away from zero: 1.5 gives 2, -0.5 gives 0 and
    // -1.5 gives -1, while 2.49 and 0.49 drop to 2 and 0.
    EXPECT_TRUE(setInputValue(input(22), QVariant(QVector2D(1.5f, 2.49f))));
    EXPECT_EQ(numeric<Vector2<int>>(22).getValue(), (Vector2<int>{2, 2}));
    EXPECT_TRUE(setInputValue(input(22), QVariant(QVector2D(-0.5f, 0.5f))));
    EXPECT_EQ(numeric<Vector2<int>>(22).getValue(), (Vector2<int>{0, 1}));
    EXPECT_TRUE(setInputValue(input(29), QVariant(QVector4D(-1.5f, 9.5f, 0.49f, 3.0f))));
    EXPECT_EQ(numeric<Vector4<int>>(29).getValue(), (Vector4<int>{-1, 10, 0, 3}));
}

TEST_F(InputValues, AVectorOfTheWrongKindThrowsAndKeepsTheValue)
{
    Tev::Test::LogCapture log(sorbexLogger());
    // Unlike scalars, vectors have no fallback: a scalar, a text or a vector of another size
    // throws, and the message names the converter and the kind it wanted.
    struct Case {
        uint32_t uid;
        QVariant value;
        const char* message;
    } cases[] = {
        {24, QVariant(3), "toVec2Float(): Input QVariant type incorrect; expected Vector2D"},
        {28, QVariant(QVector3D(1, 2, 3)), "toVec4Float(): Input QVariant type incorrect; expected Vector4D"},
        {22, QVariant(QVector4D(1, 2, 3, 4)), "toVec2Int(): Input QVariant type incorrect; expected Vector2D"},
        {29, QVariant(QStringLiteral("1,2,3,4")), "toVec4Int(): Input QVariant type incorrect; expected Vector4D"},
    };
    for (const Case& c : cases) {
        try {
            setInputValue(input(c.uid), c.value);
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const Tev::Exception::Exception<1, Tev::Exception::ParameterException>& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
    // The conversion throws before anything is stored, so input 24 still holds its default. Each
    // of the four throws also left one log line.
    EXPECT_EQ(numeric<Vector2<float>>(24).getValue(), (Vector2<float>{0.0f, 1.0f}));
    ASSERT_EQ(log.lines().size(), 4u);
    EXPECT_EQ(log.lines()[0].tag, "NimbraConvert");
    EXPECT_EQ(log.lines()[0].message, std::string("Exception thrown: ") + cases[0].message);
    EXPECT_THROW(toVec3Int(QVariant(QVector2D())), Tev::Exception::ParameterException);
    EXPECT_EQ(toVec3Int(QVariant(QVector3D(0.5f, 1.4f, -2.6f))).y, 1);
}

TEST_F(InputValues, OnlyAChangedValueMarksTheAlteredOutputs)
{
    // 0.25 is already the default of input 21, so this set succeeds without marking anything. 0.3
    // differs and marks output 11, but not output 12, which this input does not alter.
    EXPECT_TRUE(setInputValue(input(21), QVariant(0.25f)));
    EXPECT_FALSE(dirty(11));
    EXPECT_TRUE(setInputValue(input(21), QVariant(0.3f)));
    EXPECT_TRUE(dirty(11));
    EXPECT_FALSE(dirty(12));
    clean();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(setInputValue(input(21), QVariant(nan)));
    clean();
    EXPECT_TRUE(setInputValue(input(21), QVariant(nan)));
    EXPECT_TRUE(dirty(11)) << "a NaN is never equal to the value it replaces";
}

TEST_F(InputValues, StringsAndImagesAreNotSetAndResetOnlyTouchesNumbersAndImages)
{
    // False means the input kind is not handled here, in contrast to the exception for a vector of
    // the wrong size.
    EXPECT_FALSE(setInputValue(input(25), QVariant(QStringLiteral("xyz"))));
    EXPECT_FALSE(setInputValue(input(26), QVariant(QStringLiteral("photo.png"))));

    auto& title = dynamic_cast<Nimbra::InputInstanceString&>(input(25));
    title.setString(Nimbra::String("changed"));
    numeric<float>(21).setValue(0.9f);
    // The reset passes over the string, which keeps "changed", while the number goes from 0.9 back
    // to its default of 0.25.
    resetInputToDefault(title);
    resetInputToDefault(input(21));
    EXPECT_EQ(std::string(title.getString().c_str()), "changed");
    EXPECT_FLOAT_EQ(numeric<float>(21).getValue(), 0.25f);
}

TEST(PresetTexts, ReadAsTheVariantOfTheirType)
{
    Tev::Test::LogCapture log(sorbexLogger());
    EXPECT_EQ(toQVariant("0.25,0.75", 1), QVariant(QVector2D(0.25f, 0.75f)));
    EXPECT_EQ(toQVariant("0.5", 0), QVariant(0.5f));
    EXPECT_EQ(toQVariant("12", 4), QVariant(12));
    EXPECT_EQ(toQVariant("1,2,3", 9), QVariant(QVector3D(1, 2, 3)));
    EXPECT_EQ(toQVariant("3,4", 8), QVariant(QVector2D(3, 4)));
    EXPECT_EQ(toQVariant("1,2,3,4", 10), QVariant(QVector4D(1, 2, 3, 4)));
    EXPECT_EQ(toQVariant("a/b.png", 5), QVariant(QStringLiteral("a/b.png")));
    EXPECT_TRUE(log.lines().empty());

    // A text that does not fit its type, such as one number where two are needed, ends like an
    // unhandled type: an invalid QVariant and one warning. The log was still empty after the good
    // texts, so the three messages belong to these calls.
    EXPECT_FALSE(toQVariant("abc", 0).isValid());
    EXPECT_FALSE(toQVariant("0.25", 1).isValid());
    EXPECT_FALSE(toQVariant("Arial", 7).isValid());
    ASSERT_EQ(log.messages().size(), 3u);
    EXPECT_EQ(log.messages()[0], "toQVariant(): unhandled IO type 0 for value abc");
    EXPECT_EQ(log.messages()[2], "toQVariant(): unhandled IO type 7 for value Arial");
    EXPECT_EQ(log.lines()[0].severity, Tev::Logger::Warning);
}

TEST(SpecialInputs, SystemIdentifiersHaveTheirOwnType)
{
    // The leading $ is part of the name: "randomseed" without it keeps type 0. $time is listed as
    // a system name too, yet keeps the type it was given.
    EXPECT_EQ(specialInputType(0, "$randomseed"), 4);
    EXPECT_EQ(specialInputType(0, "randomseed"), 0);
    EXPECT_EQ(specialInputType(1, "$outputsize"), 8);
    EXPECT_EQ(specialInputType(4, "$pixelsize"), 8);
    EXPECT_EQ(specialInputType(3, "$time"), 3);
    EXPECT_EQ(specialInputType(3, ""), 3);
}

TEST_F(InputValues, DescriptionsGiveEnumerationsLimitsAndLabels)
{
    const auto& inputs = package->graphs[0].inputs;
    // Looks inputs up by uid through the graph's index, so the checks do not depend on the order
    // of inputs in the description.
    auto byUid = [&](uint32_t uid) -> const Nimbra::InputDescBase& { return *inputs[package->graphs[0].inputIndexByUid(uid)]; };

    const EnumerationItems mode = enumerationItems(byUid(23));
    ASSERT_EQ(mode.size(), 2);
    EXPECT_EQ(mode[1].first, QStringLiteral("On"));
    EXPECT_EQ(mode[1].second, QVariant(1));
    EXPECT_TRUE(enumerationItems(byUid(25)).isEmpty());

    const ValueLimits roughness = valueLimits(byUid(21));
    EXPECT_EQ(roughness.defaultValue, QVariant(0.25f));
    EXPECT_EQ(roughness.minValue, QVariant(0.0f));
    EXPECT_EQ(roughness.maxValue, QVariant(1.0f));
    EXPECT_EQ(roughness.valueLabels, QStringList{QStringLiteral("Smooth")});

    const ValueLimits tiling = valueLimits(byUid(22));
    EXPECT_EQ(tiling.defaultValue, QVariant(QVector2D(2, 3)));
    EXPECT_EQ(tiling.maxValue, QVariant(QVector2D(16, 16)));

    EXPECT_EQ(valueLimits(byUid(25)).defaultValue, QVariant(QStringLiteral("abc")));
    // An image input has no value to offer, so its default and limits stay invalid QVariants,
    // whereas the string input above does give its default text.
    const ValueLimits photo = valueLimits(byUid(26));
    EXPECT_FALSE(photo.defaultValue.isValid());
    EXPECT_FALSE(photo.maxValue.isValid());
}
