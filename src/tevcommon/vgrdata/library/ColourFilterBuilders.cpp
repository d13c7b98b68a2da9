// Builders of the atomic filters that work on colour values and channels.
#include "vgrdata/library/FilterBuilderSupport.h"

namespace Tev::VGRData::Desc {

using namespace BuilderSupport;

// Builds a new description on each call, and the caller owns it through the returned shared
// pointer. The input is COLOR while the output type is GRAYSCALE, so this kind changes the image
// type between its input and its output.
FilterSPtr Filters::buildGrayscaleConversion()
{
    // newFilter() has already added the common parameters set when it returns, so the main set
    // added below becomes the second entry of parametersSets(). The number 3 is the key for
    // Filters::findByType() and also the row of the colour table that typeColor() reads, here
    // {128, 128, 128, 255}.
    FilterSPtr filter = newFilter("grayscaleconversion", 3, Type::GRAYSCALE, 0, "Grayscale Conversion", "Gry",
                                  "The <b>Grayscale Conversion</b> filter replaces the color values of the input "
                                  "image using a grayscale gradient");
    // The number in each key is the component index of the vector, so label0 names the first
    // weight and label3 the fourth. tr() translates while the builder runs: the text keeps the
    // language active at that moment, and a translator installed later does not change it.
    const Attributes rgbaLabels{{QStringLiteral("label0"), QObject::tr("R")},
                                {QStringLiteral("label1"), QObject::tr("G")},
                                {QStringLiteral("label2"), QObject::tr("B")},
                                {QStringLiteral("label3"), QObject::tr("A")}};

    ParametersSetSPtr set = newMainSet("Grayscale conversion specific parameters");
    set->add(Parameter::input(QStringLiteral("input1"), Type::COLOR, 0x21, text("Input"),
                              text("Primary Input Image. Image to be processed")));
    // The default weights add up to 0.99 and leave alpha out with 0. Their order must match
    // rgbaLabels, or the editor would show a weight under the wrong channel name.
    set->add(Parameter(QStringLiteral("channelsweights"), Type::FLOAT4, 0x40, floats(0.33f, 0.33f, 0.33f, 0.0f),
                       text("Channels Weights"),
                       text("The <b>Channels Weights</b> parameter defines the weightings for each channel. These "
                            "weightings are used to calculate the grayscale result"),
                       rgbaLabels));
    set->add(Parameter(QStringLiteral("alphamult"), Type::BOOLEAN, 0x4, false, text("Flatten Alpha"),
                       text("The <b>Flatten Alpha</b> parameter multiplies the grayscale conversion by the input "
                            "image\u2019s alpha channel")));
    // Going by its help text, this value matters only once alphamult is true. Since alphamult
    // defaults to false, a new node starts with the 1.0 here unused.
    set->add(Parameter(QStringLiteral("mattelevel"), Type::FLOAT1, 0x40, floats(1.0f), text("Background Value"),
                       text("The <b>Background Value</b> parameter determines which pixels are to be treated as "
                            "transparent. (Only used if the <b>Flatten Alpha</b> parameter is set to True)")));
    filter->addParametersSet(set);
    return filter;
}

// The main set declares no image input: the picture comes from the two parameters alone, a mode
// switch and a colour.
FilterSPtr Filters::buildUniform()
{
    FilterSPtr filter = newFilter("uniform", 7, Type::IMAGE, 0x2000, "Uniform Color", "Clr",
                                  "The <b>Uniform Color</b> filter creates an image that uses only one color, whether "
                                  "it is an RGB color image or a grayscale image");
    // These are the same four entries that colourModeHints() returns for the Bitmap, Text and SVG
    // switches, so a change to one place needs the same change in the other to keep the switches
    // alike. label0 is the button for false and label1 the one for true.
    const Attributes modeHints{{QStringLiteral("label0"), QObject::tr("Grayscale")},
                               {QStringLiteral("label1"), QObject::tr("Color")},
                               {QStringLiteral("disableFunction"), QStringLiteral("1")},
                               {QStringLiteral("booleditortype"), QStringLiteral("enumbuttons")}};
    const Attributes colourHint{{QStringLiteral("valueInterpretation"), QStringLiteral("color")}};

    ParametersSetSPtr set = newMainSet("Uniform color specific parameters");
    set->add(Parameter(QStringLiteral("colorswitch"), Type::BOOLEAN, 0x4, true, text("Color Mode"),
                       text("The <b>Color Mode</b> parameter toggles between a grayscale and a color output image"),
                       modeHints));
    // The default is opaque black, stored as a Vec of four floats although the type also admits a
    // single one. std::any gives up its content only to the exact stored type, so a reader has to
    // ask for Vec<float, 4> here.
    set->add(Parameter(QStringLiteral("outputcolor"), Type::FLOAT1_OR_FLOAT4, 0, floats(0.0f, 0.0f, 0.0f, 1.0f),
                       text("Output Color"),
                       text("The <b>Color Output</b> parameter creates a uniform color output image"), colourHint));
    filter->addParametersSet(set);
    return filter;
}

// Describes the tonal mapping as three input levels (low, high, mid) and two output levels (low,
// high), each able to hold one value or one per channel, followed by a switch for the step between
// the two halves.
FilterSPtr Filters::buildLevels()
{
    FilterSPtr filter = newFilter("levels", 16, Type::IMAGE, 0x1000, "Levels", "Lvl",
                                  "The <b>Levels</b> filter adjusts the global tonal range and color balance of an "
                                  "image by modifying intensity levels of the image\u2019s shadows, midtones, and "
                                  "highlights");
    // Has the same shape as twoButtons("Passthru", "Clamp"). There is no disableFunction entry,
    // which sets this switch apart from the colour mode switches.
    const Attributes clampHints{{QStringLiteral("label0"), QObject::tr("Passthru")},
                                {QStringLiteral("label1"), QObject::tr("Clamp")},
                                {QStringLiteral("booleditortype"), QStringLiteral("enumbuttons")}};

    // Help texts are stored as users have always seen them, slips included.
    ParametersSetSPtr set = newMainSet("Levels specific parameters");
    set->add(Parameter::input(QStringLiteral("input1"), Type::IMAGE, 0x23, text("Input"),
                              text("Primary Input Image. Image to be processed")));
    // The defaults of the input and output bounds agree: low is 0 and high is 1 on both sides, in
    // all four components. Change them as a group, because a new node's mapping depends on all of
    // them together.
    set->add(Parameter(QStringLiteral("levelinlow"), Type::FLOAT1_OR_FLOAT4, 0x40, floats(0.0f, 0.0f, 0.0f, 0.0f),
                       text("Level In Low"),
                       text("The <b>Level in low</b> parameter defines the input image's lowlight levels")));
    set->add(Parameter(QStringLiteral("levelinhigh"), Type::FLOAT1_OR_FLOAT4, 0x40, floats(1.0f, 1.0f, 1.0f, 1.0f),
                       text("Level In High"),
                       text("The <b>Level in high</b> parameter defines the input image's highlight levels")));
    set->add(Parameter(QStringLiteral("levelinmid"), Type::FLOAT1_OR_FLOAT4, 0, floats(0.5f, 0.5f, 0.5f, 0.5f),
                       text("Level In Mid"),
                       text("The <b>Level in mid</b> parameter defines the input image's midtone levels")));
    set->add(Parameter(QStringLiteral("leveloutlow"), Type::FLOAT1_OR_FLOAT4, 0x40, floats(0.0f, 0.0f, 0.0f, 0.0f),
                       text("Level Out Low"),
                       text("The <b>Level in low</b> parameter defines the output image's lowlight levels")));
    set->add(Parameter(QStringLiteral("levelouthigh"), Type::FLOAT1_OR_FLOAT4, 0x40, floats(1.0f, 1.0f, 1.0f, 1.0f),
                       text("Level Out High"),
                       text("The <b>Level out high</b>parameter defines the output image's highlight levels")));
    // The default true selects the label1 button, "Clamp".
    set->add(Parameter(QStringLiteral("clampinterm"), Type::BOOLEAN, 0x4, true, text("Intermediary Clamp"),
                       text("This parameter determines if transformed input value is clamped to 0..1 before "
                            "computing output level"),
                       clampHints));
    filter->addParametersSet(set);
    return filter;
}

// Input and output are both COLOR, so there is no grayscale variant and no colour mode switch in
// the main set.
FilterSPtr Filters::buildHsl()
{
    FilterSPtr filter = newFilter("hsl", 15, Type::COLOR, 0, "HSL", "HSL",
                                  "The <b>HSL</b> filter adjusts the color appearance of an output image by modifying "
                                  "the intensity of the <b>hue</b>, <b>saturation</b>, and <b>lightness</b> "
                                  "parameters of the color input image");

    ParametersSetSPtr set = newMainSet("HSL specific parameters");
    set->add(Parameter::input(QStringLiteral("input1"), Type::COLOR, 0x21, text("Input"),
                              text("Primary Input Image. Image to be processed")));
    // floats(0.5f) stores a Vec<float, 1>, not a bare float, so code that reads a FLOAT1 default
    // must cast to the vector type. The other two sliders start from the same 0.5.
    set->add(Parameter(QStringLiteral("hue"), Type::FLOAT1, 0, floats(0.5f), text("Hue"),
                       text("The <b>Hue</b> parameter determines the color of the input image")));
    set->add(Parameter(QStringLiteral("saturation"), Type::FLOAT1, 0, floats(0.5f), text("Saturation"),
                       text("The <b>Saturation</b> parameter determines the saturation of the input image's color")));
    // The key is "luminosity" although users read "Lightness"; lookups must use the key.
    set->add(Parameter(QStringLiteral("luminosity"), Type::FLOAT1, 0, floats(0.5f), text("Lightness"),
                       text("The <b>Lightness</b> parameter determines the lightness of the input image")));
    filter->addParametersSet(set);
    return filter;
}

namespace {

// The eight source channels a shuffled channel can take; each channel
// parameter defaults to its own channel of the first input.
Items shuffleSources(int32_t defaultValue)
{
    // The columns are identifier, label and help. Rows 0 to 3 are the channels of input 1 and rows
    // 4 to 7 those of input 2, so a row is 4 * (input - 1) + channel: the blue channel (2) of
    // input 2 is row 6.
    static const char* const kSources[8][3] = {
        {"input1red", "Input 1 Red Channel", "Input 1-red channel"},
        {"input1green", "Input 1 Green Channel", "Input 1-green channel"},
        {"input1blue", "Input 1 Blue Channel", "Input 1-blue channel"},
        {"input1alpha", "Input 1 Alpha Channel", "Input 1-alpha channel"},
        {"input2red", "Input 2 Red Channel", "Input 2-red channel"},
        {"input2green", "Input 2 Green Channel", "Input 2-green channel"},
        {"input2blue", "Input 2 Blue Channel", "Input 2-blue channel"},
        {"input2alpha", "Input 2 Alpha Channel", "Input 2-alpha channel"},
    };
    Items items;
    for (int32_t i = 0; i < 8; ++i) {
        // appendItem() takes label, help, identifier, hence the column order 1, 2, 0. Only the row
        // equal to defaultValue gets the default flags; a value outside 0 to 7 would leave the
        // list without a default item.
        items = appendItem(items, text(kSources[i][1]), text(kSources[i][2]), text(kSources[i][0]),
                           i == defaultValue ? Item::kDefaultItemFlags : 0);
    }
    return items;
}

} // namespace

// Combines two image inputs with four enumerations, one per output channel, which all offer the
// same eight sources and differ only in their default.
FilterSPtr Filters::buildShuffle()
{
    FilterSPtr filter = newFilter("shuffle", 4, Type::COLOR, 0, "Channels Shuffle", "ChS",
                                  "The <b>Channels Shuffle</b> filter lets you create an output image using individual "
                                  "channels from either of the two input images, arranged in any order");

    ParametersSetSPtr set = newMainSet("Channel shuffle specific parameters");
    set->add(Parameter::input(QStringLiteral("input1"), Type::IMAGE, 0x20, text("Input 1"), text("Primary input image")));
    set->add(Parameter::input(QStringLiteral("input2"), Type::IMAGE, 0, text("Input 2"), text("Secondary input image")));
    // The columns are parameter key, label, and the word put into the help text.
    const char* const channels[4][3] = {
        {"channelred", "Red Channel", "Red"},
        {"channelgreen", "Green Channel", "Green"},
        {"channelblue", "Blue Channel", "Blue"},
        {"channelalpha", "Alpha Channel", "Alpha"},
    };
    // The index picks both the output channel and its default source, so these rows must stay in
    // the order of the first four rows of shuffleSources(). With i = 2, "channelblue" defaults to
    // "input1blue". A new node therefore takes all four channels from input 1 and none from input
    // 2.
    for (int32_t i = 0; i < 4; ++i) {
        set->add(Parameter(text(channels[i][0]), Type::INTEGER1, 0x400004, shuffleSources(i), text(channels[i][1]),
                           QStringLiteral("Choose the source channel to be inserted into the output image's %1 channel")
                               .arg(text(channels[i][2]))));
    }
    filter->addParametersSet(set);
    return filter;
}

} // namespace Tev::VGRData::Desc
