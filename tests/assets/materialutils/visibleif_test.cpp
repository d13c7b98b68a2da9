// Visible-if conditions of parameter descriptions evaluated on the values of
// a real description: values from the map or from the defaults, toggles as
// booleans, vector components, inputs before parameters, and components past
// a vector's end.
#include "assets/materialutils/VisibleIfFunctor.h"

#include "renderablebase/Usage.h"
#include "renderablebase/descriptions/IODesc.h"
#include "renderablebase/descriptions/ParameterDesc.h"
#include "renderablebase/descriptions/RenderableIODesc.h"

#include "data/objects/ScopedOptionInhibitor.h"

#include <QVector2D>
#include <QVector3D>

#include <gtest/gtest.h>

using namespace Tev::RenderableBase;
using Tev::MaterialUtils::VisibleIfFunctor;
using Tev::MaterialUtils::isParameterVisible;

namespace {

// Evaluates visible-if conditions against a small description that each test fills itself. The add
// method appends a parameter with a default value and refreshes the index. A test then either asks
// isParameterVisible for a yes or no, or calls a VisibleIfFunctor directly to look at the tokens
// it produces. Values are keyed by uid while conditions name identifiers, so both must be set
// before a lookup can join them.
class Visibility : public ::testing::Test {
protected:
    ParameterDesc* add(const QString& identifier, unsigned uid, ParameterDesc::Type type, const QVariant& defaultValue,
                       const QString& condition = QString(),
                       ParameterDesc::WidgetType widget = ParameterDesc::Widget_Slider)
    {
        Tev::Data::ScopedOptionInhibitor writable(&description, Tev::Data::ScopedOptionInhibitor::ReadOnly);
        auto* parameter = new ParameterDesc(&description);
        // The description's inhibitor does not reach the new parameter, whose fields are assigned
        // below, so it gets its own.
        Tev::Data::ScopedOptionInhibitor parameterWritable(parameter, Tev::Data::ScopedOptionInhibitor::ReadOnly);
        parameter->identifier = identifier;
        parameter->uid = uid;
        parameter->type = type;
        parameter->widget = widget;
        parameter->defaultValue = defaultValue;
        parameter->visibleIf = condition;
        description.parameters.append(parameter);
        // Refreshed last, once the identifier and uid have their final values and the parameter is
        // in the list.
        description.updateParameterIndex();
        return parameter;
    }

    RenderableIODesc description;
    ParameterValues values;
};

} // namespace

TEST_F(Visibility, ConditionsReadTheValuesOrTheDefaults)
{
    add(QStringLiteral("amount"), 1, ParameterDesc::Float, 0.25);
    // An integer with a toggle widget has to read as a boolean: 0 makes "input.enabled" false and
    // "input.enabled == false" true.
    add(QStringLiteral("enabled"), 2, ParameterDesc::Integer, 0, QString(), ParameterDesc::Widget_Togglebutton);
    add(QStringLiteral("offset"), 3, ParameterDesc::Float2, QVariant::fromValue(QVector2D(1.0f, 3.0f)));
    add(QStringLiteral("colour"), 4, ParameterDesc::Float3, QVariant::fromValue(QVector3D(0.1f, 0.2f, 0.9f)));
    struct Case {
        const char* condition;
        ParameterValues values;
        bool visible;
    };
    // The map is keyed by uid, so {1, 0.75} replaces the default 0.25 of "amount" and turns
    // "input.amount > 0.5" true. In the last case the string replaces the vector default (1, 3).
    // The default's y of 3 would have passed "> 2", so the false result shows that an unusable
    // value does not fall back to the default.
    const Case cases[] = {
        {"", {}, true},
        {"input.amount > 0.5", {}, false},
        {"input.amount > 0.5", {{1, 0.75}}, true},
        {"input.enabled", {}, false},
        {"input.enabled", {{2, 1}}, true},
        {"input.enabled == false", {}, true},
        {"input.offset.y > 2", {}, true},
        {"input.offset.x > 2", {}, false},
        {"input.offset.y > 2", {{3, QVariant::fromValue(QVector2D(0.0f, 1.0f))}}, false},
        {"input.colour.z > 0.5 && input.amount < 1", {}, true},
        {"input[\"amount\"] == 0.25", {}, true},
        {"input.offset.y > 2", {{3, QStringLiteral("not a vector")}}, false},
    };
    for (const Case& c : cases) {
        // Each pass appends one more "shown" with uid 99. The repeated uid does no harm here,
        // because the returned pointer is evaluated directly and no condition reads "shown".
        ParameterDesc* parameter =
            add(QStringLiteral("shown"), 99, ParameterDesc::Float, 0.0, QString::fromLatin1(c.condition));
        EXPECT_EQ(isParameterVisible(*parameter, description, c.values), c.visible) << c.condition;
    }
}

TEST_F(Visibility, InputsComeFirstAndComponentsStopAtTheVectorsEnd)
{
    add(QStringLiteral("shared"), 1, ParameterDesc::Float, 0.0);
    add(QStringLiteral("pair"), 2, ParameterDesc::Integer2, QVariant::fromValue(QVector2D(4.0f, 5.0f)));
    {
        Tev::Data::ScopedOptionInhibitor writable(&description, Tev::Data::ScopedOptionInhibitor::ReadOnly);
        // The input shares its identifier with the parameter of uid 1 but has uid 7, so the uid
        // tells which of the two a lookup found.
        InputDesc* input = description.addInput(Usage(QStringLiteral("shared"), QStringLiteral("Shared"), Usage::Custom), 7);
        Tev::Data::ScopedOptionInhibitor inputWritable(input, Tev::Data::ScopedOptionInhibitor::ReadOnly);
        input->identifier = QStringLiteral("shared");
        input->defaultValue = 0.0;
        description.updateParameterIndex();
    }
    // Only uid 7 has a value and both defaults are 0, so reading 9 below means that the input was
    // chosen and its map value was used.
    values.insert(7, 9.0);
    VisibleIfFunctor functor(description, values);
    EXPECT_TRUE(functor.isValid("shared"));
    EXPECT_FALSE(functor.isValid("absent"));
    EXPECT_EQ(functor.find(QStringLiteral("shared"))->uid.value(), 7u) << "the input wins";

    // Starts as true, so a successful call has to clear it and not merely leave it alone.
    bool error = true;
    Nimbra::VisibleIf::Token token = functor("shared", 0, error);
    EXPECT_FALSE(error);
    EXPECT_EQ(token.kind, Nimbra::VisibleIf::Token_Number);
    // In the calls below the code is 17 plus the component index: 17 for 0, 18 for 1 and 19 for 2.
    EXPECT_EQ(token.code, 17);
    EXPECT_FLOAT_EQ(token.value.number, 9.0f);

    token = functor("pair", 1, error);
    EXPECT_FALSE(error);
    EXPECT_EQ(token.code, 18);
    EXPECT_FLOAT_EQ(token.value.number, 5.0f);
    // The pair has components 0 and 1 only. Index 2 sets the error, yet the token still carries
    // the code for that index.
    token = functor("pair", 2, error);
    EXPECT_TRUE(error) << "a two-component value has no third component";
    EXPECT_EQ(token.code, 19);
    functor("shared", 1, error);
    EXPECT_TRUE(error);
}
