// Builders of the atomic filters that remap input values through a gradient
// or curves, with the key sets that describe one gradient or curve key.
#include "vgrdata/library/FilterBuilderSupport.h"

namespace Tev::VGRData::Desc {

using namespace BuilderSupport;

namespace {

// Both gradient filters share this wording. The curve filter passes its own help because its input
// may also be a color image.
const char* const kAddressingHelp = "This parameter determines how out of 0..1 range <b>HDR</b> pixels of the "
                                    "grayscale input are handled: clamped or fold up to 0..1.";

// The gradient, dynamic gradient and curve filters all get this switch from here, so its
// identifier, type, default of false and "Clamp"/"Repeat" texts stay the same in all three.
// Changing one of those here changes three filters; only the label and help belong to the caller.
Parameter addressingRepeat(const char* label, const char* help)
{
    return Parameter(QStringLiteral("addressingrepeat"), Type::BOOLEAN, 0x4, false, text(label), text(help),
                     constantSwitch("Clamp", "Repeat"));
}

// The returned set has no fields yet; the caller adds the ones that make up a single key. The kind
// KeysArray is what sets it apart from the main set of a filter, and the type text names the kind
// of key, for example "gradient_key_rgba".
ParametersSetSPtr gradientKeySet(const char* identifier, const char* label, const char* typeText)
{
    return std::make_shared<ParametersSet>(ParametersSet::KeysArray, text(identifier), text(label), QString(), 0,
                                           text(typeText));
}

} // namespace

FilterSPtr Filters::buildGradient()
{
    FilterSPtr filter = newFilter("gradient", 0, Type::IMAGE, 0x2000, "Gradient Map", "Gra",
                                  "The <b>Gradient Map</b> filter replaces the grayscale values of the input image by "
                                  "remapping with a color gradient");

    ParametersSetSPtr set = newMainSet("Gradient map specific parameters");
    // Only GRAYSCALE (0x2) is accepted here, although the filter itself is declared with IMAGE
    // (0x1 | 0x2 = 0x3): gray values go in, and the gradient may turn them into color.
    set->add(Parameter::input(QStringLiteral("input1"), Type::GRAYSCALE, 0x22, text("Input"),
                              text("Primary Input Image. Image to be processed")));
    set->add(Parameter(QStringLiteral("colorswitch"), Type::BOOLEAN, 0x4, true, text("Color Mode"),
                       text("The <b>Color Mode</b> parameter toggles between the grayscale and the color image"),
                       colourModeHints()));
    set->add(addressingRepeat("Gradient Addressing", kAddressingHelp));
    filter->addParametersSet(set);

    // Nodes keep their gradients as lists of keys; these sets describe one
    // key of each list. The "RGB" position label is what users have always seen.
    ParametersSetSPtr rgba = gradientKeySet("gradientrgba", "Gradient RGBA", "gradient_key_rgba");
    // An empty std::any means that no default is recorded for this field. Code that reads defaults
    // has to test has_value() first, because std::any_cast by value throws on an empty one.
    rgba->add(Parameter(QStringLiteral("value"), Type::FLOAT4, 0x4, std::any(), text("Gradient RGBA Value"),
                        text("Gradient rgba value"), colourValueHint()));
    rgba->add(Parameter(QStringLiteral("position"), Type::FLOAT1, 0x4, std::any(), text("Gradient RGB Position"),
                        text("Gradient rgba position")));
    // The midpoint is the one field of this key with a default, 0.5; value and position have none.
    rgba->add(Parameter(QStringLiteral("midpoint"), Type::FLOAT1, 0x4, floats(0.5f), text("Gradient RGBA Midpoint"),
                        text("Gradient rgba midpoint")));
    filter->addParametersSet(rgba);

    ParametersSetSPtr alpha = gradientKeySet("gradientalpha", "Gradient Alpha", "gradient_key_alpha");
    // An alpha key holds one float where the RGBA key holds four, so the two lists cannot share a
    // key layout even though their field identifiers are equal.
    alpha->add(Parameter(QStringLiteral("value"), Type::FLOAT1, 0x4, std::any(), text("Gradient Alpha Value"),
                         text("Gradient alpha value")));
    alpha->add(Parameter(QStringLiteral("position"), Type::FLOAT1, 0x4, std::any(), text("Gradient Alpha Position"),
                         text("Gradient alpha position")));
    alpha->add(Parameter(QStringLiteral("midpoint"), Type::FLOAT1, 0x4, std::any(), text("Gradient Alpha Midpoint"),
                         text("Gradient alpha midpoint")));
    filter->addParametersSet(alpha);
    return filter;
}

FilterSPtr Filters::buildDynGradient()
{
    FilterSPtr filter = newFilter("dyngradient", 21, Type::IMAGE, 0x2000, "Gradient (Dynamic)", "GrD",
                                  "The <b>Dynamic Gradient Map</b> filter replaces the grayscale values of the first "
                                  "input image by remapping with a color gradient read from the second input");
    // The list is passed through appendItem and assigned back at each step, so the items stay in
    // the order of the calls. Only "Horizontal" is given kDefaultItemFlags explicitly.
    Items orientations;
    orientations = appendItem(orientations, text("Horizontal"), text("Sampling of a <b>Line</b> of the gradient input"),
                              QStringLiteral("u"), Item::kDefaultItemFlags);
    orientations = appendItem(orientations, text("Vertical"), text("Sampling of a <b>Column</b> of the gradient input"),
                              QStringLiteral("v"));

    ParametersSetSPtr set = newMainSet("Dynamic gradient map specific parameters");
    set->add(Parameter::input(QStringLiteral("input1"), Type::GRAYSCALE, 0x22, text("Grayscale Input"),
                              text("Primary Input Image. Grayscale image to remap")));
    // Unlike input1, which takes grayscale alone, the gradient image may be color or grayscale.
    set->add(Parameter::input(QStringLiteral("input2"), Type::IMAGE, 0x3, text("Gradient Input"),
                              text("<b>Gradient image</b>. Gradient is sampled from this image")));
    set->add(addressingRepeat("Gradient Addressing", kAddressingHelp));
    // The item list stands where other parameters have their default value, so this parameter has
    // no separate number for its initial choice.
    set->add(Parameter(QStringLiteral("uvselector"), Type::INTEGER1, 0x400004, orientations,
                       text("Gradient Orientation"),
                       text("The <b>Gradient Orientation</b> parameter defines how the gradient values are sampled in "
                            "gradient input")));
    // What this selects depends on uvselector: with "Horizontal" it picks the line to read, with
    // "Vertical" the column. The value is normalized, not a pixel index, and no min or max hint is
    // attached to it.
    set->add(Parameter(QStringLiteral("coordinate"), Type::FLOAT1, 0, floats(0.0f), text("Gradient Input Position"),
                       text("Normalized coordinate of the line/column to sample in gradient input")));
    filter->addParametersSet(set);
    return filter;
}

FilterSPtr Filters::buildCurve()
{
    FilterSPtr filter = newFilter("curve", 24, Type::IMAGE, 0x1000, "Curve", "Cur",
                                  "The <b>Curve</b> filter replaces the colors or grayscale values of the input image "
                                  "by remapping them with a curve");

    ParametersSetSPtr set = newMainSet("Curve specific parameters");
    set->add(Parameter::input(QStringLiteral("input1"), Type::IMAGE, 0x23, text("Input"),
                              text("Primary Input Image. Image to be processed")));
    set->add(addressingRepeat("Curve Addressing",
                              "This parameter determines how out of 0..1 range <b>HDR</b> pixels of the input are "
                              "handled: clamped or fold up to 0..1."));
    filter->addParametersSet(set);

    // Set labels differ in capitalisation; they are shown as users know them.
    filter->addParametersSet(createCurveKeyParametersSet("curveluminance", "Curve luminance", "Luminance"));
    // The set identifier is what tells the five curves apart, since every set has the key type
    // "curve_key" and the same field identifiers.
    filter->addParametersSet(createCurveKeyParametersSet("curvered", "Curve red", "Red"));
    filter->addParametersSet(createCurveKeyParametersSet("curvegreen", "Curve Green", "Green"));
    filter->addParametersSet(createCurveKeyParametersSet("curveblue", "Curve blue", "Blue"));
    filter->addParametersSet(createCurveKeyParametersSet("curvealpha", "Curve Alpha", "Alpha"));
    return filter;
}

// Describes one key of one curve. The prefix goes into labels and help texts only; field
// identifiers such as "position" or "left" are the same for every channel, so code that handles a
// curve key needs one set of names for all of them.
ParametersSetSPtr createCurveKeyParametersSet(const char* identifier, const char* label, const char* prefix)
{
    struct KeyField {
        const char* identifier;
        uint32_t type;
        // A std::any remembers the exact type put into it. The BOOLEAN rows therefore use true and
        // false: a 1 would be stored as int, and a cast to bool would throw.
        std::any defaultValue;
        const char* label;
        const char* help;
    };
    // Row order is the order in which the fields are added to the set. By default a key is locked
    // and neither of its sides is broken, while the position and both handles have no default.
    const KeyField fields[] = {
        {"position", Type::FLOAT2, std::any(), "%1 Position", "%1 position"},
        {"isLocked", Type::BOOLEAN, true, "%1 Locked", "%1 locked"},
        {"left", Type::FLOAT2, std::any(), "%1 Left Tangent Handle", "%1 left tangent handle"},
        {"isLeftBroken", Type::BOOLEAN, false, "%1 Left Broken", "%1 left broken"},
        {"right", Type::FLOAT2, std::any(), "%1 Right Tangent Handle", "%1 right tangent handle"},
        {"isRightBroken", Type::BOOLEAN, false, "%1 Right Broken", "%1 right broken"},
    };
    const QString name = text(prefix);
    auto set = std::make_shared<ParametersSet>(ParametersSet::KeysArray, text(identifier), text(label), QString(), 0,
                                               QStringLiteral("curve_key"));
    for (const KeyField& field : fields) {
        // The prefix is filled in after text() has handled the pattern, so all channels share one
        // pattern: with "Red", "%1 Left Tangent Handle" becomes "Red Left Tangent Handle". Each
        // label and help in the table must keep its %1, because QString::arg warns when there is
        // no marker to replace.
        set->add(Parameter(text(field.identifier), field.type, 0x4, field.defaultValue, text(field.label).arg(name),
                           text(field.help).arg(name)));
    }
    return set;
}

} // namespace Tev::VGRData::Desc
