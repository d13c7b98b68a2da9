// Builder of the FX-Map filter and of the node kinds of its FX-map graphs,
// one set of kind FxMapNode per kind.
#include "vgrdata/library/FilterBuilderSupport.h"

namespace Tev::VGRData::Desc {

using namespace BuilderSupport;

namespace {

// Connector type of the node kinds below. The same number also occurs as a flag, in outputn and
// inputpattern, so take care which argument it is passed in.
constexpr uint32_t kFxMapSlot = 0x1000;

// Starts a set that holds no parameters yet. The pointer is to a non-const set, so the kind
// functions can fill it before buildFxMaps() adds it to the filter.
ParametersSetSPtr nodeKind(const char* identifier, const char* label, const char* description, int32_t flags = 0)
{
    return std::make_shared<ParametersSet>(ParametersSet::FxMapNode, text(identifier), text(label), text(description),
                                           flags);
}

// Makes a connector whose name has no number. Although these are called outputs, they are declared
// through Parameter::input() like the connectors of other nodes.
Parameter slot(const char* identifier, const char* label, const char* help, uint32_t flags = 0)
{
    return Parameter::input(text(identifier), kFxMapSlot, flags, text(label), text(help));
}

// Numbers start at zero: a count of 2 adds output0 and output1, labelled "Output 0" and "Output
// 1". A count of zero adds nothing.
void addNumberedSlots(ParametersSet& set, int count)
{
    for (int i = 0; i < count; ++i) {
        set.add(Parameter::input(QStringLiteral("output%1").arg(i), kFxMapSlot, 0, QStringLiteral("Output %1").arg(i),
                                 QStringLiteral("Output %1").arg(i)));
    }
}

// Every kind but the Dot draws its own random numbers; by default they follow
// the seed of the parent graph.
void addRandomness(ParametersSet& set)
{
    // The suffix makes the default unsigned. std::any_cast matches the exact type, so code that
    // reads a default held in a std::any must ask for uint32_t, not int.
    set.add(Parameter(QStringLiteral("randomseed"), Type::INTEGER1, 0x240, 0u, text("Random Seed"),
                      text("Random seed")));
    set.add(Parameter(QStringLiteral("randominherited"), Type::BOOLEAN, 0x4, true, text("Inherit Random"),
                      text("When set, the random seed value is relative to the parent graph's random seed"),
                      componentLabels({"No", "Yes"})));
}

// Items carry no explicit number here, just an identifier and their place. A new pattern belongs
// at the end: inserted earlier, it would shift the places of those after it.
Items patternTypes()
{
    // The columns are the label, a descriptive text and the identifier, in the order appendItem()
    // takes them.
    static const char* const kPatterns[][3] = {
        {"No Pattern", "No pattern", "null"},
        {"Input Image", "Input image", "image_entry"},
        {"Square", "Square", "square"},
        {"Disc", "Disc", "disc"},
        {"Paraboloid", "Paraboloid", "paraboloid"},
        {"Bell", "Bell", "bell"},
        {"Gaussian", "Gaussian", "gaussian"},
        {"Thorn", "Thorn", "thorn"},
        {"Pyramid", "Pyramid", "pyramid"},
        {"Brick", "Brick", "brick"},
        {"Gradation", "Gradation", "gradation"},
        {"Waves", "Waves", "waves"},
        {"Half Bell", "Half bell", "halfbell"},
        {"Ridged Bell", "Ridged bell", "ridgebell"},
        {"Crescent", "Crescent", "crescent"},
        {"Capsule", "Capsule", "capsule"},
        {"Cone", "Cone", "cone"},
        {"Gradation w. Offset", "Gradation w. Offset", "gradoffset"},
    };
    Items items;
    // The extended list is the return value, so it has to be assigned back in each round.
    for (const auto& pattern : kPatterns)
        items = appendItem(items, text(pattern[0]), text(pattern[1]), text(pattern[2]));
    return items;
}

// Builds the kind that draws a pattern. The attribute sets and item lists are prepared first
// because the parameters below take them ready-made; the four connectors come last.
ParametersSetSPtr quadrant()
{
    Attributes colour = componentLabels({"R", "G", "B", "A"});
    // The limits are stored as text. A lower limit of -1.0 lets a component be negative, so code
    // that reads the multiplier cannot take 0 as its minimum.
    colour.insert(QStringLiteral("min"), QStringLiteral("-1.0"));
    colour.insert(QStringLiteral("max"), QStringLiteral("1.0"));
    const Attributes angle{{QStringLiteral("valueInterpretation"), QStringLiteral("angle")}};
    Attributes alphaButtons = componentLabels({"Straight", "Premultiplied"});
    alphaButtons.insert(QStringLiteral("booleditortype"), QStringLiteral("enumbuttons"));

    // Item flags other than the default marker are kept as they have always
    // been stored, although nothing reads them.
    Items blendingModes;
    blendingModes = appendItem(blendingModes, text("Add Sub"), QString(), QStringLiteral("addsub"), 0x800);
    blendingModes = appendItem(blendingModes, text("Max"), QString(), QStringLiteral("max"));
    blendingModes = appendItem(blendingModes, text("Alpha Blend"), QString(), QStringLiteral("alphablend"), 0x401);
    Items filtering;
    // The default is marked on the item itself. The parameter gets this list in place of a default
    // value, so moving the default means moving this flag.
    filtering = appendItem(filtering, text("Bilinear + Mipmaps"), QString(), QStringLiteral("bilinearmipmaps"),
                           Item::kDefaultItemFlags);
    filtering = appendItem(filtering, text("Bilinear"), QString(), QStringLiteral("bilinear"));
    filtering = appendItem(filtering, text("Nearest"), QString(), QStringLiteral("nearest"));

    ParametersSetSPtr set = nodeKind("paramset", "Quadrant",
                                     "Takes input image(s), positions them, and, if defined, also renders the node's "
                                     "own pattern or image");
    // Four components are given because the type may be FLOAT1 or FLOAT4. Ones are neutral for a
    // multiplier and leave the pattern colour as it is.
    set->add(Parameter(QStringLiteral("opacity"), Type::FLOAT1_OR_FLOAT4, 0x800000, floats(1.0f, 1.0f, 1.0f, 1.0f),
                       text("Color / Luminosity"), text("Pattern <B>Color / Luminosity</B>multiplier"), colour));
    // An empty std::any means that no default is stored. Code that reads it has to check
    // has_value() first, here as for the other parameters declared this way.
    set->add(Parameter(QStringLiteral("branchoffset"), Type::FLOAT2, 0x40, std::any(), text("Branch Offset"),
                       text("<b>Branch Offset</b>. This value will be applied to the entire branch, beginning with "
                            "this Parameter Set"),
                       componentLabels({"X", "Y"})));
    set->add(Parameter(QStringLiteral("patterntype"), Type::INTEGER1, 0x400004, patternTypes(), text("Pattern"),
                       text("Select pattern")));
    set->add(Parameter(QStringLiteral("frameoffset"), Type::FLOAT2, 0x40, std::any(), text("Pattern  Offset"),
                       text("<b>Pattern  Offset</b> in 2D space. This value will apply only to this Parameter Set"),
                       componentLabels({"X", "Y"})));
    // Unlike the offsets, the size has an explicit default of 1 by 1.
    set->add(Parameter(QStringLiteral("patternsize"), Type::FLOAT2, 0x40, floats(1.0f, 1.0f), text("Pattern Size"),
                       text("Morphlet pattern size"), componentLabels({"Width", "Height"})));
    set->add(Parameter(QStringLiteral("patternrotation"), Type::FLOAT1, 0x100, std::any(), text("Pattern Rotation"),
                       text("Morphlet pattern rotation"), angle));
    set->add(Parameter(QStringLiteral("patternsuppl"), Type::FLOAT1, 0, std::any(), text("Pattern Variation"),
                       text("<b>Pattern Variation</b> parameter. Applies to:\n"
                            "Brick, Gradation, Waves, Half Bell, Crescent, Capsule, Gradation w. Offset")));
    set->add(Parameter(QStringLiteral("blendingmode"), Type::INTEGER1, 0x400004, blendingModes, text("Blending Mode"),
                       text("Blending mode")));
    addRandomness(*set);
    // Zero selects the connector that buildFxMaps() labels "Input Image 0". This and the two image
    // parameters after it apply just to the Input Image pattern.
    set->add(Parameter(QStringLiteral("imageindex"), Type::INTEGER1, 0x200, 0u, text("Input Image Index"),
                       text("Input Image Pattern only: zero based index of the input plugged to FX-Map node.")));
    set->add(Parameter(QStringLiteral("imagepremul"), Type::BOOLEAN, 0x4, false, text("Input Image Alpha"),
                       text("Color Input Image Pattern only: alpha channel interpretation"), alphaButtons));
    set->add(Parameter(QStringLiteral("imagefiltering"), Type::INTEGER1, 0x400004, filtering,
                       text("Input Image Filtering"), text("Input Image Pattern only: filtering mode")));
    // Adds output0 to output3, which allows up to four branches below a quadrant.
    addNumberedSlots(*set, 4);
    return set;
}

// The selector is a boolean, which matches the two connectors: there are two values and two
// branches to choose from.
ParametersSetSPtr switchKind()
{
    Attributes sides = componentLabels({"Left", "Right"});
    sides.insert(QStringLiteral("booleditortype"), QStringLiteral("pushbuttons"));
    ParametersSetSPtr set = nodeKind("markov2", "Switch", "Switches between primary and secondary outputs");
    // No default is stored, so the choice has to come from the graph or from the code that reads
    // it.
    set->add(Parameter(QStringLiteral("switch"), Type::BOOLEAN, 0, std::any(), text("Selector"), text("Selector"),
                       sides));
    addRandomness(*set);
    addNumberedSlots(*set, 2);
    return set;
}

// Not offered in the node catalogue; graphs that hold one still load.
ParametersSetSPtr multiSwitchKind()
{
    ParametersSetSPtr set = nodeKind("markovn", "Multi-Switch", "Switches between several outputs",
                                     ParametersSet::kHiddenFromFxMapCatalogue);
    // An integer here, where the plain Switch has a boolean, because more than two branches can be
    // chosen.
    set->add(Parameter(QStringLiteral("switch"), Type::INTEGER1, 0, std::any(), text("Selector"), text("Selector")));
    addRandomness(*set);
    addNumberedSlots(*set, 2);
    // Follows output0 and output1 and is the one connector of these kinds with a non-zero flag.
    // Its identifier ends in the letter n, so code that parses a number after "output" must expect
    // this case.
    set->add(slot("outputn", "Output N", "Output n", 0x1000));
    return set;
}

// The two connectors have different roles, unlike those of the Quadrant: one branch is the
// background and the other is repeated, so they cannot be swapped.
ParametersSetSPtr iterateKind()
{
    ParametersSetSPtr set = nodeKind("addnode", "Iterate",
                                     "Takes the secondary (right) output and duplicates it over the optional "
                                     "background (left), as many times as specified");
    // One iteration is the default, so a new node draws the repeated branch a single time.
    set->add(Parameter(QStringLiteral("numberadded"), Type::INTEGER1, 0x240, 1u, text("Iterations"),
                       text("Number of times the input node is duplicated")));
    addRandomness(*set);
    addNumberedSlots(*set, 2);
    return set;
}

ParametersSetSPtr dotKind()
{
    ParametersSetSPtr set = nodeKind("passthrough", "Dot", "The <b>Dot</b> node is not doing anything");
    // The lone connector is called output, without a number; looking for output0 on a Dot finds
    // nothing.
    set->add(slot("output", "Output", "Output"));
    return set;
}

} // namespace

// Creates the filter record, adds the parameters of the FX-Map node itself and then one set for
// each kind of node inside its graph. Both sorts of set live in the same filter; the kind
// FxMapNode tells the latter apart.
FilterSPtr Filters::buildFxMaps()
{
    FilterSPtr filter = newFilter("fxmaps", 5, Type::IMAGE, 0x2000, "FX-Map", "FxM",
                                  "The <b>FX-Map</b> filter creates procedural noises and patterns");
    Attributes background = colourValueHint();
    background.insert(QStringLiteral("showInProperties"), QStringLiteral("1"));
    // Shared by both regions below. The order is two horizontal limits and then two vertical ones,
    // not corner points: 0, 1, 0, 1 is the full unit square, while 0, 0.5, 0, 1 would be its left
    // half.
    const Attributes region = componentLabels({"Left", "Right", "Top", "Bottom"});

    ParametersSetSPtr set = newMainSet("Fx map specific parameters");
    set->add(Parameter(QStringLiteral("colorswitch"), Type::BOOLEAN, 0x4, true, text("Color Mode"),
                       text("The <b>Color Mode</b> parameter toggles between a grayscale and a color output image"),
                       colourModeHints()));
    // Takes an image or a plain colour. With nothing plugged in, the default has zero in all four
    // components, alpha included.
    set->add(inputWithDefault("background", Type::IMAGE_OR_COLOR_VALUE, 0x23, floats(0.0f, 0.0f, 0.0f, 0.0f),
                              "Background",
                              "The <b>Background</b> parameter sets an optional color or grayscale input background "
                              "image",
                              background));
    // The label counts from zero to agree with the imageindex parameter of the Quadrant, whose
    // default is 0.
    set->add(Parameter::input(QStringLiteral("inputpattern"), Type::IMAGE, 0x1000, text("Input Image 0"),
                              text("Input Image 0")));
    set->add(Parameter(QStringLiteral("renderroi"), Type::FLOAT4, 0x40, floats(0.0f, 1.0f, 0.0f, 1.0f),
                       text("Render Region"),
                       text("The <b>Render Region</b> parameter sets the region to render (left, right, top, bottom)"),
                       region));
    set->add(Parameter(QStringLiteral("tilingroi"), Type::FLOAT4, 0x40, floats(0.0f, 1.0f, 0.0f, 1.0f),
                       text("Tiling Region"),
                       text("The <b>Tiling Region</b> parameter sets a region of the FX-Map to tile (left, right, top, "
                            "bottom)"),
                       region));
    // Depends on tilingroi and not on renderroi: the test is whether the centre of a pattern lies
    // in the tiling region, so a pattern centred inside can still reach beyond it.
    set->add(Parameter(QStringLiteral("culling"), Type::BOOLEAN, 0x4, false, text("Cull Outside"),
                       text("Activate <b>Cull Outside</b> parameter in order to discard all patterns w/ centers "
                            "outside the tiling region")));
    set->add(Parameter(QStringLiteral("hurst"), Type::FLOAT1, 0x240, floats(1.0f), text("Roughness"),
                       text("The <b>Roughness</b> parameter calculates the roughness value (depth and opacity "
                            "multiplier). It applies a bias to the FX-Map's blending process")));
    set->add(Parameter(QStringLiteral("opacitymult"), Type::FLOAT1, 0x40, floats(1.0f), text("Global Opacity"),
                       text("The <b>Global Opacity</b> parameter is an opacity multiplier applied to each Fx-Map's "
                            "patterns")));
    filter->addParametersSet(set);

    // From here on the sets describe nodes and not the filter. A new kind needs its own function
    // and a line here; without that line its set never reaches the filter.
    filter->addParametersSet(quadrant());
    filter->addParametersSet(switchKind());
    filter->addParametersSet(multiSwitchKind());
    filter->addParametersSet(iterateKind());
    filter->addParametersSet(dotKind());
    return filter;
}

} // namespace Tev::VGRData::Desc
