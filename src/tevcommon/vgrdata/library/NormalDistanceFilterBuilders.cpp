// Builders of the Normal filter (height map to normal map) and the Distance
// filter (distance to the nearest white pixel of a mask).
#include "vgrdata/library/FilterBuilderSupport.h"

namespace Tev::VGRData::Desc {

using namespace BuilderSupport;

namespace {

// The bounds stay text because Attributes maps strings to strings. They are hints for the GUI:
// nothing here clamps a value to them.
Attributes sliderRange(const char* min, const char* max)
{
    return Attributes{{QStringLiteral("min"), text(min)}, {QStringLiteral("max"), text(max)}};
}

} // namespace

FilterSPtr Filters::buildNormal()
{
    FilterSPtr filter = newFilter("normal", 19, Type::COLOR, 0, "Normal", "Nrm",
                                  "The <b>Normal</b> filter computes a normal map from a grayscale input image "
                                  "interpreted as height map");

    ParametersSetSPtr set = newMainSet("Normal specific parameters");
    // 0x22 joins PrimaryInput (0x20) and EitherImageType2 (0x2). The primary bit is what lets
    // ParametersSet::add() record an image entry as primaryInput().
    set->add(Parameter::input(QStringLiteral("input1"), Type::GRAYSCALE, 0x22, text("Input"),
                              text("Input Image Grayscale; interpreted as a height map")));
    // Neither bit of 0x280 is named in Parameter::Flag, so the library carries them along unread.
    // The default 1.0 lies inside the 0 to 3 slider.
    set->add(Parameter(QStringLiteral("intensity"), Type::FLOAT1, 0x280, floats(1.0f), text("Intensity"),
                       text("The <b>Intensity</b> parameter modifies the intensity of height map "),
                       sliderRange("0", "3")));
    // The inversion stands for OpenGL, so the false default is the DirectX form. The default is
    // held as a bool and has to be read as one: integerDefault() would throw on it.
    set->add(Parameter(QStringLiteral("inversedy"), Type::BOOLEAN, 0, false, text("Normal Format"),
                       text("The <b>Normal Format</b> parameter inverts y coordinates of height map (Open-GL)"),
                       twoButtons("DirectX", "OpenGL")));
    set->add(Parameter(QStringLiteral("input2alpha"), Type::BOOLEAN, 0, true, text("Alpha Channel Content"),
                       text("When checked, the <b>Alpha Channel Content</b> parameter will fill the normal map's alpha "
                            "channel with the input texture"),
                       twoButtons("Force Alpha To 1", "Fill Alpha With Input")));
    filter->addParametersSet(set);
    return filter;
}

FilterSPtr Filters::buildDistance()
{
    FilterSPtr filter = newFilter("distance", 23, Type::IMAGE, 0x2000, "Distance", "Dst",
                                  "The <b>Distance</b> filter computes per-pixel distance to nearest white pixel from "
                                  "a mask and/or copy from this position in source input ");

    // The mask, not the later source, is the primary input: the source is
    // optional and may be left unconnected.
    ParametersSetSPtr set = newMainSet("Distance specific parameters");
    set->add(Parameter(QStringLiteral("colorswitch"), Type::BOOLEAN, 0x4, false, text("Color Mode"),
                       text("The <b>Color Mode</b> parameter toggles between a grayscale and a color output image"),
                       colourModeHints()));
    set->add(Parameter::input(QStringLiteral("mask"), Type::GRAYSCALE, 0x22, text("Mask Input"),
                              text("Mask input to compute distance from")));
    // 0x10003 lacks the PrimaryInput bit (0x20). With it, this entry would replace the mask as
    // primaryInput(), because the last flagged image added wins.
    set->add(Parameter::input(QStringLiteral("source"), Type::IMAGE, 0x10003, text("Source Input"),
                              text("Optional source input for nearest pixel copy")));
    // The value limits both the distance computation and the copy from the source; it starts at 10
    // on a slider from 0 to 256.
    set->add(Parameter(QStringLiteral("distance"), Type::FLOAT1, 0x280, floats(10.0f), text("Maximum Distance"),
                       text("The <b>Maximum Distance</b> parameter adjusts the distance computation and copy limit"),
                       sliderRange("0", "256")));
    // Matters only while the source input is connected. The true default merges the source with
    // the computed distance instead of giving the source alone.
    set->add(Parameter(QStringLiteral("combinedistance"), Type::BOOLEAN, 0x4, true, text("Combine Source/Distance"),
                       text("If Source Input is set, determines if is combined with computed distance."),
                       twoButtons("Only Source", "Combine")));
    // The set is filled before it is handed over, since sets are read-only once built;
    // parameters() keeps the order of the add() calls above.
    filter->addParametersSet(set);
    return filter;
}

} // namespace Tev::VGRData::Desc
