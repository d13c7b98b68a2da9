// The value unions of parameters and defaults: which constant each element
// name creates, what a union element holds after reading, and how it writes.
#include "ContentTestSupport.h"

#include "vgrdata/content/FuncGraph.h"
#include "vgrdata/content/ParamInput.h"
#include "vgrdata/content/Parameter.h"

#include <gtest/gtest.h>

using namespace Tev::VGRData::Content;
using namespace Tev::VGRData::ContentTest;

namespace {

// Asks a union for the object that an element of this name would create. The QStringRef merely
// points into `text`, so the string has to stay alive during the call. The caller owns the result,
// which is null when the union has no alternative of that name.
std::unique_ptr<Tev::Data::BaseObject> created(const Tev::Data::ContainerUnionBase& value, const char* name)
{
    const QString text = QString::fromLatin1(name);
    return value.createAlternative(QStringRef(&text));
}

} // namespace

TEST(ValueUnions, ElementNamesCreateTheirAlternativeHoldingItsZeroValue)
{
    const char* const constants[] = {"constantValueString", "constantValueBool",   "constantValueInt32",
                                     "constantValueFloat",  "constantValueFloat1", "constantValueFloat2",
                                     "constantValueFloat3", "constantValueFloat4", "constantValueInt1",
                                     "constantValueInt2",   "constantValueInt3",   "constantValueInt4"};
    const ParamValue paramValue;
    const DefaultValue defaultValue;
    for (const char* name : constants) {
        // Both unions must offer the same twelve constants. The casts to the common base are
        // needed because the elements of the braced list have to be of one type.
        for (const Tev::Data::ContainerUnionBase* value :
             {static_cast<const Tev::Data::ContainerUnionBase*>(&paramValue),
              static_cast<const Tev::Data::ContainerUnionBase*>(&defaultValue)}) {
            std::unique_ptr<Tev::Data::BaseObject> constant = created(*value, name);
            ASSERT_NE(constant, nullptr) << name;
            EXPECT_EQ(constant->meta().name, QString::fromLatin1(name));
            EXPECT_FALSE(constant->meta().optional) << name;
            // A fresh constant has its zero value but reports no content, which keeps "nothing was
            // read" apart from "zero was read".
            EXPECT_FALSE(constant->hasContent()) << name;
        }
    }
    // A parameter's value may be a function graph, whereas a default may not: the same name is
    // refused by defaultValue just below.
    EXPECT_NE(dynamic_cast<FuncGraph*>(created(paramValue, "dynamicValue").get()), nullptr);
    // Names are matched whole and with their case, so neither "constantvaluebool" nor the mere
    // beginning "constantValue" creates anything.
    for (const char* refused : {"dynamicValue", "ConstantValueBool", "constantvaluebool", "constantValue", ""})
        EXPECT_EQ(created(defaultValue, refused), nullptr) << refused;
    EXPECT_EQ(created(paramValue, "DynamicValue"), nullptr);
    EXPECT_EQ(paramValue.meta().name, QStringLiteral("paramValue"));
    EXPECT_FALSE(paramValue.meta().optional);
    // The optional flag shows when a union is empty: an optional one is left out by its parent on
    // writing, a required one is written as an empty element.
    EXPECT_TRUE(defaultValue.meta().optional);
    EXPECT_EQ(FuncData().constantValue.meta().name, QStringLiteral("constantValue"));
    EXPECT_FALSE(FuncData().constantValue.meta().optional);
}

TEST(ValueUnions, UnionElementsReadWhatTheyHoldAndWriteItBack)
{
    struct Case {
        const char* text;
        const char* written; // null: the text itself
        int code;
    };
    // A union element takes one alternative. A second constant, or text in front of the first, is
    // met where the closing tag is expected and ends in XmlReadInvalidEndElement. A constant
    // without its v attribute and one with an unreadable value each have their own code.
    const Case cases[] = {
        {"<defaultValue><constantValueFloat2 v=\"0.5 1\"/></defaultValue>", nullptr, 0},
        {"<defaultValue><constantValueInt32 v=\"3\"/></defaultValue>", nullptr, 0},
        {"<defaultValue/>", nullptr, 0},
        // No alternative of a default is named so: skipped, the union stays empty.
        {"<defaultValue><dynamicValue><paramNodes/></dynamicValue></defaultValue>", "<defaultValue/>", 0},
        {"<defaultValue>\n  <constantValueBool v=\"1\"/>\n</defaultValue>", "<defaultValue><constantValueBool v=\"1\"/></defaultValue>", 0},
        {"<defaultValue><constantValueBool v=\"1\"/><constantValueBool v=\"0\"/></defaultValue>", nullptr,
         Tev::Data::XmlReadInvalidEndElement},
        {"<defaultValue><constantValueBool/></defaultValue>", nullptr, Tev::Data::XmlReadAttributeNotFound},
        {"<defaultValue><constantValueBool v=\"yes\"/></defaultValue>", nullptr, Tev::Data::XmlReadInvalidValue},
        {"<defaultValue>text<constantValueBool v=\"1\"/></defaultValue>", nullptr, Tev::Data::XmlReadInvalidEndElement},
    };
    for (const Case& c : cases) {
        DefaultValue value;
        const ReadResult result = readElement(c.text, value);
        EXPECT_EQ(result.code, c.code) << c.text << ": " << result.message;
        if (c.code == 0) {
            // A null `written` means that the input must come back character for character. The
            // cases that set it lose their line breaks or the skipped element.
            EXPECT_EQ(writeElement(value), c.written ? c.written : c.text);
        } else {
            // A constant that failed to read is never placed.
            if (c.code != Tev::Data::XmlReadInvalidEndElement) {
                // After a wrong end element the first constant may already have been placed, so
                // emptiness is demanded just for the other failures.
                EXPECT_FALSE(value.hasContent()) << c.text;
            }
            // The failing texts contain no line break, so the reported line has to be 1; the
            // column is left open.
            EXPECT_NE(result.message.find("(line=1, column="), std::string::npos) << result.message;
        }
    }
}

TEST(ValueUnions, ADefaultIsWrittenOnlyWhenHeldAConstantValueAlways)
{
    ParamInput input;
    EXPECT_EQ(writeElement(input).find("defaultValue"), std::string::npos);
    // The alternative follows from the C++ type: a vector of two floats becomes
    // constantValueFloat2. The union takes over the new object.
    input.defaultValue.assignAlternative(newConstantValue(Tev::Data::Vec<float, 2>{{0.5f, 1.0f}}));
    EXPECT_NE(writeElement(input).find("<defaultValue><constantValueFloat2 v=\"0.5 1\"/></defaultValue>"),
              std::string::npos);

    FuncData data;
    // The empty constantValue is still written because it is required. Without it the output could
    // not be read back, as the next check shows: its absence gives XmlReadInvalidMember.
    EXPECT_EQ(writeElement(data), "<funcData><name v=\"\"/><constantValue/></funcData>");
    FuncData read;
    EXPECT_EQ(readElement("<funcData><name v=\"a\"/></funcData>", read).code, Tev::Data::XmlReadInvalidMember);
    Parameter parameter;
    EXPECT_EQ(readElement("<parameter><name v=\"a\"/><paramValue><dynamicValue><paramNodes/></dynamicValue>"
                          "</paramValue></parameter>",
                          parameter)
                  .code,
              0);
    // The element relativeTo does not occur in the text, so this is its default, the largest
    // 32-bit unsigned value. Its absence is no error.
    EXPECT_EQ(parameter.relativeTo.value(), 4294967295u);
    EXPECT_NE(dynamic_cast<FuncGraph*>(parameter.paramValue.held()), nullptr);
}
