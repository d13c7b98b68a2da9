// Builders of the atomic filters that bring images, texts and vector shapes
// into a graph or combine images: Blend, Bitmap, Text, SVG and the Dot node.
#include "vgrdata/library/FilterBuilderSupport.h"

namespace Tev::VGRData::Desc {

using namespace BuilderSupport;

namespace {

// One row of an enumeration table. The pointers are not owned; the tables in this file fill them
// with string literals, and enumeration() turns them into QStrings.
struct ItemText {
    const char* identifier;
    const char* label;
    const char* help;
};

// Enumerations list their items in stored-value order; `defaultPosition`
// marks the item a node takes when it sets nothing.
template <std::size_t N>
Items enumeration(const ItemText (&texts)[N], std::size_t defaultPosition)
{
    // N is deduced from the table, so a new row is picked up without touching a count. A
    // defaultPosition of N or more matches no row and leaves the list without a default item.
    Items items;
    for (std::size_t i = 0; i < N; ++i) {
        // The arguments go in as label, help, identifier, which is not the member order of
        // ItemText.
        items = appendItem(items, text(texts[i].label), text(texts[i].help), text(texts[i].identifier),
                           i == defaultPosition ? Item::kDefaultItemFlags : 0);
    }
    return items;
}

} // namespace

// Describes two images to mix, an optional mask, and the parameters that choose the formula, the
// treatment of alpha and the area affected. Keys and labels differ in several places below, and
// some labels occur twice, so parameters must be told apart by their keys.
FilterSPtr Filters::buildBlend()
{
    FilterSPtr filter = newFilter("blend", 1, Type::IMAGE, 0x2000, "Blend", "Bld",
                                  "The <b>Blend</b> filter mixes two color inputs according to the grayscale input "
                                  "intensity");
    // componentLabels() numbers its texts from 0, so for a boolean "No" belongs to false and "Yes"
    // to true. The same helper names the four components of the cropping rectangle below.
    const Attributes yesNo = componentLabels({"No", "Yes"});
    const Attributes cropSides = componentLabels({"Left", "Right", "Top", "Bottom"});

    // Stored values of the modes are their positions: the order (and the
    // historical "substract" key) is part of every saved graph.
    static const ItemText kBlendingModes[] = {
        {"copy", "Copy", "\"Copy\" blending mode"},
        {"add", "Add (Linear Dodge)", "Add (\"Linear Dodge\": Destination+Source) blending mode"},
        {"substract", "Subtract", "Subtract (Destination-Source) blend mode"},
        {"multiply", "Multiply", "Multiply (Destination*Source) blend mode"},
        {"addsub", "Add Sub", "Add-Sub (Source interpreted as signed) blend mode"},
        {"max", "Max (Lighten)", "Max (\"Lighten\") blend mode"},
        {"min", "Min (Darken)", "Minimum (\"darken\") blend mode"},
        {"switch", "Switch", "Switch (Interpolation only, without alpha blending) blend mode"},
        {"divide", "Divide", "Divide (Destination/Source) blend mode"},
        {"overlay", "Overlay", "Overlay blend mode"},
        {"screen", "Screen", "Screen blend mode"},
        {"softlight", "Soft Light", "Soft Light blend mode"},
    };
    // The position in this table matters just as it does for the blending modes, so new entries
    // belong at the end. By its help text "premul" (position 3) goes with "copy" (position 0) of
    // the other table; the two lists are built independently of each other.
    static const ItemText kAlphaModes[] = {
        {"usesourcealpha", "Use Source Alpha",
         "Interpolate blending result with destination in function of opacity multiplied by the alpha of source"},
        {"ignorealpha", "Ignore Alpha",
         "Interpolate blending result with destination in function of opacity only (alpha are ignored)"},
        {"straight", "Straight Alpha Blending",
         "Combine blending result with destination both interpreted as <b>Straight</b> alpha"},
        {"premul", "Premultiplied Alpha Blending (Copy only)",
         "Only available with COPY blending mode. Combine source with destination both interpreted as "
         "<b>Premultiplied</b> alpha"},
    };

    ParametersSetSPtr set = newMainSet("Blend specific parameters");
    // "source" is shown as Foreground and "destination" as Background. The formulas in the mode
    // help texts use the key names: Subtract is Destination-Source, so a background of 0.7 and a
    // foreground of 0.2 give 0.5.
    set->add(Parameter::input(QStringLiteral("source"), Type::IMAGE, 0x3, text("Foreground"),
                              text("Input 1 color or grayscale image")));
    set->add(Parameter::input(QStringLiteral("destination"), Type::IMAGE, 0x23, text("Background"),
                              text("Input 2 color or grayscale image")));
    // This image input and the number that follows share the label "Opacity". "opacity" is the
    // per-pixel mask, "opacitymult" the single value for the whole image, with 1.0 as its default.
    set->add(Parameter::input(QStringLiteral("opacity"), Type::GRAYSCALE, 0x10002, text("Opacity"),
                              text("Optional Opacity Input: per-pixel blending result mask")));
    set->add(Parameter(QStringLiteral("opacitymult"), Type::FLOAT1, 0x2, floats(1.0f), text("Opacity"),
                       text("The <b>Opacity</b> parameter sets the transparency of the blend")));
    // The bit 0x80000 in this value is a parameter flag. It has the same number as
    // Filter::kHiddenFromCatalogue, but that constant applies to filter flags only.
    set->add(Parameter(QStringLiteral("alphablending"), Type::BOOLEAN, 0x80004, true, text("Alpha Blending"),
                       text("The <b>Alpha Blending</b> parameter determines how the input images\u2019 alpha channels "
                            "are used when blending images"),
                       yesNo));
    set->add(Parameter(QStringLiteral("blendingmode"), Type::INTEGER1, 0x400004, enumeration(kBlendingModes, 0),
                       text("Blending Mode"),
                       text("The <b>Blending Mode</b> parameter defines the blending operation used to combine the "
                            "foreground and background images")));
    // Carries the same label as the boolean "alphablending" above, but is a separate parameter
    // that stores one of the four alpha modes. The default is position 0, "usesourcealpha".
    set->add(Parameter(QStringLiteral("colorblending"), Type::INTEGER1, 0x400004, enumeration(kAlphaModes, 0),
                       text("Alpha Blending"),
                       text("The <b>Alpha Blending</b> parameter defines the how alpha channels of color source and "
                            "destination are interpreted")));
    // The components are left, right, top, bottom, as in cropSides, not a corner with a width and
    // a height. The default spans 0 to 1 in both directions; (0, 0.5, 0, 1) would stop at the
    // middle horizontally and keep the full height.
    set->add(Parameter(QStringLiteral("maskrectangle"), Type::FLOAT4, 0, floats(0.0f, 1.0f, 0.0f, 1.0f),
                       text("Cropping Area"),
                       text("The <b>Cropping Area</b> parameter applies a cropping area on the foreground input"),
                       cropSides));
    // An empty std::any means that there is no default. Readers must check has_value() or use the
    // pointer form of any_cast, since the reference form throws on an empty value.
    set->add(Parameter(QStringLiteral("maskvectorresourcepath"), Type::PATH, 0x80010, std::any(),
                       text("Cropping Shape"),
                       text("The <b>Cropping Shape</b> parameter is a Path in a vector resource used as mask")));
    filter->addParametersSet(set);
    return filter;
}

// The main set has no image input, because the picture comes from the resource named by
// "bitmapresourcepath". That path has no default value.
FilterSPtr Filters::buildBitmap()
{
    FilterSPtr filter = newFilter("bitmap", 17, Type::IMAGE, 0x2000, "Bitmap", "Bmp",
                                  "The <b>Bitmap</b> filter imports a bitmap image resource into the graph");
    // Row 0, the bilinear variant, is the default chosen below. Rows follow stored-value order, so
    // swapping them would change what an existing value selects.
    static const ItemText kResizeMethods[] = {
        {"stretchbilinear", "Smooth stretch", "Stretch to fit, with bilinear filtering"},
        {"stretchnearest", "Nearest stretch", "Stretch to fit, with nearest filtering"},
    };

    ParametersSetSPtr set = newMainSet("Bitmap specific parameters");
    set->add(Parameter(QStringLiteral("colorswitch"), Type::BOOLEAN, 0x4, true, text("Color Mode"),
                       text("The <b>Color Mode</b> parameter toggles between a grayscale and a color output image"),
                       colourModeHints()));
    set->add(Parameter(QStringLiteral("bitmapresourcepath"), Type::PATH, 0x10, std::any(), text("PKG Resource Path"),
                       text("The <b>PKG Resource Path</b> parameter displays the bitmap's location in your package")));
    set->add(Parameter(QStringLiteral("resizemethod"), Type::INTEGER1, 0x400004, enumeration(kResizeMethods, 0),
                       text("Resize method"),
                       text("The <b>Resize method</b> parameter select how the bitmap is resized if required")));
    filter->addParametersSet(set);
    return filter;
}

// Describes a text drawn over a background, where the background is the only input in the main set
// and may also be a plain colour.
FilterSPtr Filters::buildText()
{
    FilterSPtr filter = newFilter("text", 18, Type::IMAGE, 0x2000, "Text", "Txt",
                                  "The <b>Text</b> filter defines the text color, size, alignment and position");
    // Starts from the labels label0 = X and label1 = Y and adds the limits, which are kept as
    // strings like every other hint here. The default position (0, 0) lies midway between -1.0 and
    // 1.0.
    Attributes position = componentLabels({"X", "Y"});
    position.insert(QStringLiteral("min"), QStringLiteral("-1.0"));
    position.insert(QStringLiteral("max"), QStringLiteral("1.0"));
    // colourValueHint() returns a new object on each call, so the key added here stays with the
    // background and does not reach "frontcolor", which calls the helper again.
    Attributes background = colourValueHint();
    background.insert(QStringLiteral("showInProperties"), QStringLiteral("1"));
    const Attributes transformation{{QStringLiteral("editorID"), QStringLiteral("transformation")}};
    const Attributes font{{QStringLiteral("valueInterpretation"), QStringLiteral("font")}};
    // The default alignment is the middle item, not the first one.
    static const ItemText kAlignments[] = {
        {"left", "Left", "<i>No description</i>"},
        {"center", "Center", "<i>No description</i>"},
        {"right", "Right", "<i>No description</i>"},
    };

    ParametersSetSPtr set = newMainSet("Text specific parameters");
    // Text starts in grayscale mode, while the switches of Bitmap, SVG and Uniform Color start as
    // true, in colour.
    set->add(Parameter(QStringLiteral("colorswitch"), Type::BOOLEAN, 0x4, false, text("Color Mode"),
                       text("The <b>Color Mode</b> parameter toggles between a grayscale and a color output image"),
                       colourModeHints()));
    // The text and the font below are declared with an empty default, so a node that sets neither
    // has no string to fall back on in this description.
    set->add(Parameter(QStringLiteral("text"), Type::STRING, 0, std::any(), text("Text"),
                       text("The <b>Text</b> parameter determines the text description")));
    set->add(Parameter(QStringLiteral("fontdata"), Type::STRING, 0x2000004, std::any(), text("Font"),
                       text("The <b>Font</b> resource used to render the <b>Text</b>"), font));
    set->add(Parameter(QStringLiteral("fontsize"), Type::FLOAT1, 0x80, floats(0.25f), text("Font Size"),
                       text("The <b>Font Size</b> parameter sets the font size of the text in points")));
    // Position 1 marks "center" as the default, in line with the help text; inserting a row before
    // it would move the default to another item.
    set->add(Parameter(QStringLiteral("alignment"), Type::INTEGER1, 0x400000, enumeration(kAlignments, 1),
                       text("Alignment"),
                       text("The <b>Alignment</b> parameter sets the text alignment as left, center (default), or "
                            "right")));
    // The default is the identity matrix, which leaves the text unchanged. It reads the same by
    // rows and by columns, so it does not tell which order the four components have.
    set->add(Parameter(QStringLiteral("matrix22"), Type::FLOAT4, 0, floats(1.0f, 0.0f, 0.0f, 1.0f),
                       text("Transformation"), text("The 2x2 <b>Transformation</b> matrix applied to the rendered text"),
                       transformation));
    set->add(Parameter(QStringLiteral("position"), Type::FLOAT2, 0x40, floats(0.0f, 0.0f), text("Position"),
                       text("The <b>Position</b> parameter determines the position of the text in the output image"),
                       position));
    // Unlike the plain inputs made with Parameter::input(), this one carries a default, because it
    // can be left unconnected. Opaque black here and the white "frontcolor" below make a new
    // node's text visible.
    set->add(inputWithDefault("background", Type::IMAGE_OR_COLOR_VALUE, 0x23, floats(0.0f, 0.0f, 0.0f, 1.0f),
                              "Background",
                              "The <b>Background</b> input/parameter sets the output image's background color",
                              background));
    set->add(Parameter(QStringLiteral("frontcolor"), Type::FLOAT1_OR_FLOAT4, 0, floats(1.0f, 1.0f, 1.0f, 1.0f),
                       text("Font Color"), text("The <b>Font Color</b> parameter sets the color of the text"),
                       colourValueHint()));
    filter->addParametersSet(set);
    return filter;
}

// Follows the Bitmap description, with a path to a vector resource, but adds a background that the
// drawing is placed on.
FilterSPtr Filters::buildSvg()
{
    FilterSPtr filter = newFilter("svg", 6, Type::IMAGE, 0x2000, "SVG", "SVG",
                                  "The <b>Vector Graphics</b> filter takes a vector graphic image and inserts it into "
                                  "the graph as a bitmap");
    Attributes background = colourValueHint();
    background.insert(QStringLiteral("showInProperties"), QStringLiteral("1"));

    ParametersSetSPtr set = newMainSet("SVG specific parameters");
    set->add(Parameter(QStringLiteral("colorswitch"), Type::BOOLEAN, 0x4, true, text("Color Mode"),
                       text("The <b>Color Mode</b> parameter toggles between a grayscale or color image output"),
                       colourModeHints()));
    // The alpha default is 0, so the background starts fully transparent, whereas the Text filter
    // uses the same black with alpha 1.
    set->add(inputWithDefault("background", Type::IMAGE_OR_COLOR_VALUE, 0x23, floats(0.0f, 0.0f, 0.0f, 0.0f),
                              "Background",
                              "The <b>Background</b> input/parameter sets the output image's background color",
                              background));
    set->add(Parameter(QStringLiteral("vectorresourcepath"), Type::PATH, 0x10, std::any(), text("PKG Resource Path"),
                       text("The <b>PKG Resource Path</b> parameter displays the location of the vector image (SVG "
                            "format) in your package")));
    filter->addParametersSet(set);
    return filter;
}

// Type::EVERY on both the output and the input lets the node stand in a connection of any type.
// Its key is "passthrough" while users see "Dot", and its input is called "input", not "input1" as
// in the other filters with a single image input.
FilterSPtr Filters::buildPassthrough()
{
    FilterSPtr filter = newFilter("passthrough", 26, Type::EVERY, 0, "Dot", "Dot",
                                  "The <b>Dot</b> node is not doing anything");
    ParametersSetSPtr set = newMainSet("Dot Node specific parameters");
    set->add(Parameter::input(QStringLiteral("input"), Type::EVERY, 0x20, text("Input"), text("Input Image or Value.")));
    filter->addParametersSet(set);
    return filter;
}

} // namespace Tev::VGRData::Desc
