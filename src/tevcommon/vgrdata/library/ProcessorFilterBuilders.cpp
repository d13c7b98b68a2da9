// Builders of the processor filters, whose work is a function graph attached
// to one of their parameters: the Pixel Processor and the Value Processor.
#include "vgrdata/library/FilterBuilderSupport.h"

namespace Tev::VGRData::Desc {

using namespace BuilderSupport;

namespace {

// Numbered copies of this repeatable input feed the function's image samplers.
Parameter repeatableImageInput()
{
    // 0x1000 does not contain the PrimaryInput bit (0x20), so adding this entry leaves the set's
    // primaryInput() as it was. Each call makes a new Parameter, so the two processors share no
    // object.
    return Parameter::input(QStringLiteral("input"), Type::IMAGE, 0x1000, text("Input Image 0"),
                            text("Input Image 0"));
}

} // namespace

FilterSPtr Filters::buildPixelProcessor()
{
    FilterSPtr filter = newFilter("pixelprocessor", 22, Type::IMAGE, 0x2000, "Pixel Processor", "Plx",
                                  "The <b>Pixel Processor</b> filter evaluates a function per pixel");
    // A local copy of the shared colour hints, extended for this filter only. QMap::insert()
    // replaces the value if the key is already there.
    Attributes function = colourValueHint();
    function.insert(QStringLiteral("coloreditortype"), QStringLiteral("function"));

    ParametersSetSPtr set = newMainSet("Evaluator specific parameters");
    // Starts at true, unlike the parameter of the same identifier in the Distance filter, which
    // starts at false.
    set->add(Parameter(QStringLiteral("colorswitch"), Type::BOOLEAN, 0x4, true, text("Color Mode"),
                       text("The <b>Color Mode</b> parameter toggles between a grayscale and a color output image"),
                       colourModeHints()));
    set->add(repeatableImageInput());
    // 0x4000000 is not Parameter::Enumerated, which has one zero less (0x400000); integerDefault()
    // therefore does not look for items here. The type admits one or four floats, and the default
    // uses the four-component form 0, 0, 0, 1.
    set->add(Parameter(QStringLiteral("perpixel"), Type::FLOAT1_OR_FLOAT4, 0x4000000, floats(0.0f, 0.0f, 0.0f, 1.0f),
                       text("Per Pixel Function"), text("Function evaluated per pixel"), function));
    filter->addParametersSet(set);
    return filter;
}

FilterSPtr Filters::buildValueProcessor()
{
    // The result is a value and not an image, so this filter has no "colorswitch" parameter to
    // choose between grayscale and color.
    FilterSPtr filter = newFilter("valueprocessor", 25, Type::VALUE, 0x2000, "Value Processor", "Vlp",
                                  "The <b>Value Processor</b> filter evaluates a function for a single value");

    ParametersSetSPtr set = newMainSet("Value Processor specific parameters");
    set->add(repeatableImageInput());
    // The empty std::any means no default, and its explicit type also selects the constructor that
    // takes a default over the one that takes Items.
    set->add(Parameter(QStringLiteral("function"), Type::VALUE, 0x4000000, std::any(), text("Value Processor Function"),
                       text("Function evaluated by this Value Processor"),
                       Attributes{{QStringLiteral("valueInterpretation"), QStringLiteral("value")}}));
    filter->addParametersSet(set);
    return filter;
}

} // namespace Tev::VGRData::Desc
