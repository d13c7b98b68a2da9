// Builders of the atomic filters that move, blur or sharpen pixels.
#include "vgrdata/library/FilterBuilderSupport.h"

namespace Tev::VGRData::Desc {

using namespace BuilderSupport;

namespace {

const char* const kPrimaryInputHelp = "Primary Input Image. Image to be processed";

// Every filter below takes its main image through this function, so they all share the identifier
// "input1" and accept color or grayscale. The help comes before the label, so a caller that wants
// another label has to pass the help as well.
Parameter primaryInput(const char* help = kPrimaryInputHelp, const char* label = "Input")
{
    return Parameter::input(QStringLiteral("input1"), Type::IMAGE, 0x23, text(label), text(help));
}

// Used by each builder here except the transformation. The identifier and label are fixed, while
// the default differs widely, from 1 to 10, so every caller has to state it. Without hints the
// parameter carries no min or max.
Parameter intensity(float defaultValue, const char* help, Attributes hints = {})
{
    return Parameter(QStringLiteral("intensity"), Type::FLOAT1, 0x280, floats(defaultValue), text("Intensity"),
                     text(help), std::move(hints));
}

// The identifier is left to the caller because it differs by filter: "warpangle", "mblurangle",
// "shiftangle" and "lightangle". All of them start at 0 and carry the "angle" interpretation hint,
// with no min or max.
Parameter angle(const char* identifier, const char* label, const char* help)
{
    return Parameter(text(identifier), Type::FLOAT1, 0x100, floats(0.0f), text(label), text(help),
                     Attributes{{QStringLiteral("valueInterpretation"), QStringLiteral("angle")}});
}

// The bounds are stored as text, not as numbers, so range("0", "3") yields the entries min = "0"
// and max = "3". The result is a fresh object that the caller may extend.
Attributes range(const char* min, const char* max)
{
    return Attributes{{QStringLiteral("min"), text(min)}, {QStringLiteral("max"), text(max)}};
}

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// It is const because the matte, highlight and shadow colors share it; a parameter that needs
// further hints must start from a copy.
const Attributes& colourHint()
{
    static const Attributes hint{{QStringLiteral("valueInterpretation"), QStringLiteral("color")}};
    return hint;
}

} // namespace

FilterSPtr Filters::buildSharpen()
{
    FilterSPtr filter = newFilter("sharpen", 14, Type::IMAGE, 0x2000, "Sharpen", "Shp",
                                  "The <b>Sharpen</b> filter emphasizes the edges in the image, or the differences "
                                  "between adjacent light and dark sample points in an image and improves the clarity "
                                  "of a fuzzy image");
    ParametersSetSPtr set = newMainSet("Sharpen specific parameters");
    set->add(primaryInput());
    // The default of 1 lies inside the hinted span of 0 to 3. A new default should stay within the
    // bounds passed beside it.
    set->add(intensity(1.0f, "The <b>Intensity</b> parameter determines the intensity of the sharpening",
                       range("0", "3")));
    filter->addParametersSet(set);
    return filter;
}

FilterSPtr Filters::buildDirectionalWarp()
{
    FilterSPtr filter = newFilter("directionalwarp", 13, Type::IMAGE, 0x2000, "Directional Warp", "DWr",
                                  "The <b>Directional Warp</b> filter displaces the input image\u2019s color pixels in "
                                  "a given direction to create a warp effect");
    ParametersSetSPtr set = newMainSet("Directional warp specific parameters");
    set->add(primaryInput());
    // This identifier is "inputintensity", whereas motion blur and emboss use "inputgradient"
    // under the same label, "Intensity Input". Tell these inputs apart by identifier, not by
    // label.
    set->add(Parameter::input(QStringLiteral("inputintensity"), Type::GRAYSCALE, 0x2, text("Intensity Input"),
                              text("<b>Warp Intensity image</b>. Grayscale image map defining the amount of warp to "
                                   "apply to the primary input image")));
    // No bounds are given here, unlike the plain warp filter, whose intensity is hinted as 0 to 1.
    set->add(intensity(10.0f, "The <b>Intensity</b> parameter sets the intensity of the warp"));
    set->add(angle("warpangle", "Warp Angle", "The <b>Angle</b> parameter sets the angle of the warp"));
    filter->addParametersSet(set);
    return filter;
}

FilterSPtr Filters::buildDirMotionBlur()
{
    // Shown as "Directional Blur" but identified as "dirmotionblur". The filter identified as
    // "motionblur" is a different one, with a second input.
    FilterSPtr filter = newFilter("dirmotionblur", 12, Type::IMAGE, 0x2000, "Directional Blur", "DBl",
                                  "The <b>Directional Blur</b> filter displaces the color input pixels in a given "
                                  "direction according to a specific intensity");
    ParametersSetSPtr set = newMainSet("Directional motion blur specific parameters");
    set->add(primaryInput());
    set->add(intensity(10.0f, "The <b>Intensity</b> parameter sets the intensity of the blur"));
    set->add(angle("mblurangle", "Angle", "The <b>Angle</b> parameter defines the direction of the blur effect"));
    filter->addParametersSet(set);
    return filter;
}

FilterSPtr Filters::buildBlur()
{
    FilterSPtr filter = newFilter("blur", 11, Type::IMAGE, 0x2000, "Blur", "Blr",
                                  "The <b>Blur</b> filter softens the input image");
    ParametersSetSPtr set = newMainSet("Blur specific parameters");
    set->add(primaryInput());
    // The help text gives this intensity in pixels, so the default of 10 is a distance and not a
    // factor.
    set->add(intensity(10.0f, "The <b>Intensity</b> parameter sets the intensity of the blur in pixels"));
    filter->addParametersSet(set);
    return filter;
}

FilterSPtr Filters::buildTransformation()
{
    FilterSPtr filter = newFilter("transformation", 2, Type::IMAGE, 0x2000, "Transformation 2D", "Trs",
                                  "The <b>Transformation 2D</b> filter applies a 2D geometric transformation to either "
                                  "a color or a grayscale input image");
    // The bounds come first, then one label for each component: label0 for the first float of the
    // offset and label1 for the second. Inserting is possible because range() returns its own
    // object. QObject::tr runs while the filter is being built, so the labels keep the language
    // active at that moment.
    Attributes offsetHints = range("-0.5", "0.5");
    offsetHints.insert(QStringLiteral("label0"), QObject::tr("X"));
    offsetHints.insert(QStringLiteral("label1"), QObject::tr("Y"));

    Items mipmapModes;
    // The empty third argument is the place of the item's help text, which the gradient
    // orientations do fill in. The identifier follows it.
    mipmapModes = appendItem(mipmapModes, text("Automatic"), QString(), text("automatic"), Item::kDefaultItemFlags);
    mipmapModes = appendItem(mipmapModes, text("Manual"), QString(), text("manual"));
    Items filterings;
    filterings = appendItem(filterings, text("Bilinear"), QString(), text("bilinear"), Item::kDefaultItemFlags);
    filterings = appendItem(filterings, text("Nearest"), QString(), text("nearest"));

    ParametersSetSPtr set = newMainSet("Transformation 2D specific parameters");
    set->add(primaryInput("Primary Input Image. Image to be transformed"));
    // The default is the identity matrix: x' = 1*x + 0*y = x and y' = 0*x + 1*y = y. Together with
    // the zero offset, a new node leaves its image in place. The four floats must keep their
    // order, since the matrix is stored flat.
    set->add(Parameter(QStringLiteral("matrix22"), Type::FLOAT4, 0x40, floats(1.0f, 0.0f, 0.0f, 1.0f),
                       text("Transform matrix"), text("Open the underlying transform <b>matrix</b> for direct editing"),
                       Attributes{{QStringLiteral("valueInterpretation"), QStringLiteral("matrix")}}));
    set->add(Parameter(QStringLiteral("offset"), Type::FLOAT2, 0x40, floats(0.0f, 0.0f), text("Offset"),
                       text("The <b>Offset</b> parameter defines the 2D displacement of the image"), offsetHints));
    set->add(Parameter(QStringLiteral("mipmapmode"), Type::INTEGER1, 0x400004, mipmapModes, text("Mipmap Mode"),
                       text("The <b>Mipmap Mode</b> parameter reduces artifacts in an image using texture filtering")));
    // The type is spelled out because the default is kept in a std::any: a plain 0 would be stored
    // as int, and reading it as uint32_t would fail. The level matters only when mipmapmode is
    // "Manual"; this description holds that link in the help text alone.
    set->add(Parameter(QStringLiteral("manualmiplevel"), Type::INTEGER1, 0x240, uint32_t{0}, text("Mipmap Level"),
                       text("The <b>MipMap level</b> parameter sets the mipmap level used if the Mipmap mode "
                            "parameter is set to Manual")));
    // The type accepts one float or four (0x100 | 0x800 = 0x900), to suit grayscale and color
    // images. The default is written in the four-float form, with the last component zero too.
    set->add(Parameter(QStringLiteral("mattecolor"), Type::FLOAT1_OR_FLOAT4, 0, floats(0.0f, 0.0f, 0.0f, 0.0f),
                       text("Matte Color"),
                       text("The <b>Matte Color</b> parameter is used as the background color when tiling of "
                            "transformation is disabled"),
                       colourHint()));
    set->add(Parameter(QStringLiteral("filtering"), Type::INTEGER1, 0x400004, filterings, text("Filtering"),
                       text("Filtering")));
    filter->addParametersSet(set);
    return filter;
}

FilterSPtr Filters::buildMotionBlur()
{
    // 0x202000 is the usual 0x2000 plus the bit 0x200000, which no other filter in this group
    // sets. Keep it when copying or aligning these calls.
    FilterSPtr filter = newFilter("motionblur", 10, Type::IMAGE, 0x202000, "Motion Blur", "Mbl",
                                  "The <b>Motion Blur</b> filter blurs the primary input image at a specific intensity "
                                  "in a particular direction");
    ParametersSetSPtr set = newMainSet("Motion blur specific parameters");
    set->add(primaryInput("Image to be processed"));
    set->add(Parameter::input(QStringLiteral("inputgradient"), Type::GRAYSCALE, 0x2, text("Intensity Input"),
                              text("The intensity input image defines the direction in which to blur the input "
                                   "image\u2019s pixels to create the motion blur effect in the output image")));
    set->add(intensity(1.0f, "The <b>Intensity</b> parameter determines the intensity of the motion blur",
                       range("0", "3")));
    set->add(angle("shiftangle", "Shift Angle", "The <b>Shift Angle</b> parameter sets the angle of the blur"));
    filter->addParametersSet(set);
    return filter;
}

FilterSPtr Filters::buildEmboss()
{
    FilterSPtr filter = newFilter("emboss", 9, Type::IMAGE, 0x2000, "Emboss", "Emb",
                                  "The <b>Emboss</b> filter displaces the Input 1 image\u2019s color pixels in a given "
                                  "direction");
    ParametersSetSPtr set = newMainSet("Emboss specific parameters");
    set->add(primaryInput());
    set->add(Parameter::input(QStringLiteral("inputgradient"), Type::GRAYSCALE, 0x2, text("Intensity Input"),
                              text("The intensity input displaces the Input 1 image\u2019s color pixels in a given "
                                   "direction")));
    // The default of 5 is the middle of the hinted span of 0 to 10.
    set->add(intensity(5.0f, "The <b>Intensity</b> parameter adjusts the global intensity of illumination effect",
                       range("0", "10")));
    set->add(angle("lightangle", "Light Angle",
                   "The <b>Light Angle</b> defines the illumination angle of the embossed image's highlight"));
    // Highlight and shadow start at opposite ends, all ones here and all zeros below, and that
    // includes the fourth component.
    set->add(Parameter(QStringLiteral("highlightcolor"), Type::FLOAT1_OR_FLOAT4, 0, floats(1.0f, 1.0f, 1.0f, 1.0f),
                       text("Highlight Color"),
                       text("The <b>Highlight</b> parameter sets the color of the highlight if the input image is "
                            "color"),
                       colourHint()));
    set->add(Parameter(QStringLiteral("shadowcolor"), Type::FLOAT1_OR_FLOAT4, 0, floats(0.0f, 0.0f, 0.0f, 0.0f),
                       text("Shadow Color"),
                       text("The <b>Shadow Color</b> parameter sets the color of the shadowed regions of the embossed "
                            "image"),
                       colourHint()));
    filter->addParametersSet(set);
    return filter;
}

FilterSPtr Filters::buildWarp()
{
    FilterSPtr filter = newFilter("warp", 8, Type::IMAGE, 0x2000, "Warp", "Wrp",
                                  "The <b>Warp</b> filter displaces the color pixels in the input image");
    ParametersSetSPtr set = newMainSet("Warp specific parameters");
    set->add(primaryInput("Primary Input Image. The color or grayscale image"));
    // The slope of this image steers the displacement, which is why this filter has no angle
    // parameter, unlike the directional warp.
    set->add(Parameter::input(QStringLiteral("inputgradient"), Type::GRAYSCALE, 0x2, text("Gradient Input"),
                              text("The slope of the gradient of the grayscale input image determines the warp effect "
                                   "in the output image")));
    // The default equals the upper bound, so a new node starts at the top of the hinted span.
    set->add(intensity(1.0f, "The <b>Intensity</b> parameter sets the intensity of the warp", range("0", "1")));
    filter->addParametersSet(set);
    return filter;
}

} // namespace Tev::VGRData::Desc
