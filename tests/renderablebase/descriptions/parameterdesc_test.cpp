// Parameter descriptions: their stored form, defaults of missing members,
// one-byte enumerations, named values and the read-only rule.
#include "RenderableTestSupport.h"

#include "renderablebase/descriptions/ParameterDesc.h"

#include "data/objects/ScopedOptionInhibitor.h"

#include "core/Exception.h"

#include <QSignalSpy>

namespace {

using namespace Tev::RenderableBase;
using Tev::Data::ScopedOptionInhibitor;

class ParameterDescTest : public ::testing::Test {
protected:
    void SetUp() override { RenderableTest::registerAll(); }

    static std::unique_ptr<ParameterDesc> filled()
    {
        auto desc = std::make_unique<ParameterDesc>();
        ScopedOptionInhibitor writable(desc.get(), ScopedOptionInhibitor::ReadOnly);
        desc->identifier = QStringLiteral("tiling");
        desc->uid = 4242u;
        desc->label = QStringLiteral("Tiling");
        desc->group = QStringLiteral("Transform");
        desc->type = ParameterDesc::Integer2;
        desc->widget = ParameterDesc::Widget_Combobox;
        desc->visibleIf = QStringLiteral("input.mode == 1");
        desc->defaultValue = QVariant(2);
        desc->minValue = QVariant(1.5);
        desc->maxValue = QVariant(QStringLiteral("16"));
        desc->valueLabels.append(QStringLiteral("X"));
        desc->valueLabels.append(QStringLiteral("Y"));
        desc->enumValues = ParameterDesc::EnumValues{{QStringLiteral("zeta"), QVariant(3)},
                                                     {QStringLiteral("alpha"), QVariant(0.25f)},
                                                     {QStringLiteral("mid"), QVariant(QStringLiteral("text"))}};
        return desc;
    }

    QTemporaryDir folder;
};

TEST_F(ParameterDescTest, DescriptionsRoundTripThroughTheirStoredForm)
{
    const std::unique_ptr<ParameterDesc> desc = filled();
    const QByteArray json = RenderableTest::objectJson(*desc);
    for (const char* expected : {R"("type":{"className":"int","value":5})",
                                 R"("widget":{"className":"int","value":5})",
                                 R"("uid":{"className":"unsigned int","value":4242})",
                                 R"("enumValues":{"content":{"className":"QVector","value":[{"first":{"className":"QString","value":"zeta"})",
                                 R"("valueLabels":{"className":"FieldArray","value":[{"className":"QString","value":"X"})",
                                 R"("className":"Tev::RenderableBase::ParameterDesc","classVersion":100)"}) {
        EXPECT_TRUE(json.contains(expected)) << expected << "\n" << json.constData();
    }
    ParameterDesc back;
    RenderableTest::readDocumentText("{\"CrucivelObject\":" + json + "}", back, folder.path());
    EXPECT_TRUE(back.isEqual(*desc));
    EXPECT_EQ(back.type.value(), ParameterDesc::Integer2);
    EXPECT_EQ(back.widget.value(), ParameterDesc::Widget_Combobox);
    ASSERT_EQ(back.enumValues.value().size(), 3);
    EXPECT_EQ(back.enumValues.value()[0].first, QStringLiteral("zeta"));
    EXPECT_EQ(back.enumValues.value()[1].first, QStringLiteral("alpha"));
    EXPECT_EQ(back.enumValues.value()[1].second.userType(), int(QMetaType::Float));
    EXPECT_EQ(back.enumValues.value()[2].second, QVariant(QStringLiteral("text")));
    EXPECT_EQ(back.minValue.value().userType(), int(QMetaType::Double));
    EXPECT_EQ(back.valueLabels.values(), (std::vector<QString>{QStringLiteral("X"), QStringLiteral("Y")}));

    // The older class name reads as this class.
    QByteArray older = "{\"CrucivelObject\":" + json + "}";
    older.replace("Tev::RenderableBase::ParameterDesc", "Tev::Sorbex::v2::ParameterDesc");
    ParameterDesc fromOlder;
    RenderableTest::readDocumentText(older, fromOlder, folder.path());
    EXPECT_TRUE(fromOlder.isEqual(*desc));
}

TEST_F(ParameterDescTest, MissingMembersTakeTheirDefaultsAndLargeNumbersKeepTheirLowByte)
{
    const std::unique_ptr<ParameterDesc> desc = filled();
    QByteArray json = RenderableTest::objectJson(*desc);
    json.replace(R"("type":{"className":"int","value":5},)", "");
    ASSERT_TRUE(json.contains(R"("widget":{"className":"int","value":5})"));
    json.replace(R"("widget":{"className":"int","value":5})", R"("widget":{"className":"int","value":262})");
    const int enumStart = json.indexOf("\"enumValues\"");
    const int enumEnd = json.indexOf("\"group\"");
    ASSERT_GT(enumEnd, enumStart);
    json.remove(enumStart, enumEnd - enumStart);
    ParameterDesc back;
    {
        ScopedOptionInhibitor writable(&back, ScopedOptionInhibitor::ReadOnly);
        back.type = ParameterDesc::Image;
        back.enumValues = ParameterDesc::EnumValues{{QStringLiteral("stale"), QVariant(1)}};
    }
    RenderableTest::readDocumentText("{\"CrucivelObject\":" + json + "}", back, folder.path());
    EXPECT_EQ(back.type.value(), ParameterDesc::Float);
    EXPECT_EQ(int(back.widget.value()), 6) << "262 cut to its low byte";
    EXPECT_TRUE(back.enumValues.value().isEmpty());
    EXPECT_EQ(back.identifier.value(), QStringLiteral("tiling"));
}

TEST_F(ParameterDescTest, BadNamedValuesAreSerializationErrorsNamingTheField)
{
    const QByteArray json = RenderableTest::objectJson(*filled());
    struct Case {
        const char* what;
        QByteArray from;
        QByteArray to;
    };
    const Case cases[] = {
        {"another list class", R"("content":{"className":"QVector")", R"("content":{"className":"QList")"},
         {"a pair without second", R"(,"second":{"className":"QVariant","typeId":2,"value":"3"})", ""},
        {"a pair without first", R"({"first":{"className":"QString","value":"zeta"},)", "{"},
    };
    for (const Case& test : cases) {
        QByteArray damaged = json;
        ASSERT_TRUE(damaged.contains(test.from)) << test.what << "\n" << json.constData();
        damaged.replace(test.from, test.to);
        ParameterDesc back;
        try {
            RenderableTest::readDocumentText("{\"CrucivelObject\":" + damaged + "}", back, folder.path());
            ADD_FAILURE() << test.what << " was read";
        } catch (const Tev::Exception::Data::SerializationException& error) {
            EXPECT_NE(std::string(error.what()).find("<enumValues"), std::string::npos)
                << test.what << ": " << error.what();
        }
    }
}

TEST_F(ParameterDescTest, OnlyTheWidgetChangesOutsideAnInhibitor)
{
    ParameterDesc desc;
    EXPECT_EQ(desc.type.value(), ParameterDesc::Float);
    EXPECT_FALSE(desc.defaultValue.value().isValid());
    EXPECT_THROW(desc.label = QStringLiteral("x"), Tev::Exception::Data::SerializationException);
    EXPECT_THROW(desc.uid = 3u, Tev::Exception::Data::SerializationException);
    EXPECT_THROW(desc.enumValues = ParameterDesc::EnumValues{}, Tev::Exception::Data::SerializationException);
    QSignalSpy spy(&desc.widget, &Tev::Data::FieldBase::changed);
    desc.widget = ParameterDesc::Widget_Slider;
    EXPECT_EQ(spy.count(), 1);
}

} // namespace
