/*
 * Builds two built-in parameter sets: the base parameters and the ones specific to inputs. Each
 * function creates a new set, adds its parameters one by one and returns it by shared pointer;
 * nothing is cached between calls. Number parameters carry their default as a value, whereas
 * choice parameters carry a list of items in that place and mark the default item by a flag.
 */
#include "vgrdata/library/ParametersSet.h"

#include "vgrdata/library/TypeEnum.h"

#include "data/tree/Vec.h"

#include <QObject>

namespace Tev::VGRData::Desc {

namespace {
// Given to exactly one item in each of the three lists below; the other items leave the argument
// out and so take whatever appendItem uses by default.
constexpr int32_t kDefault = Item::kDefaultItemFlags;
} // namespace

// The width and height labels of the pixel size go through tr while the set is being built, so
// they take the language installed at that moment. A translator installed later does not change a
// set that already exists.
ParametersSetSPtr commonParametersSet()
{
    auto set = std::make_shared<ParametersSet>(ParametersSet::Common, QStringLiteral("Common_parameters"),
                                               QStringLiteral("Base Parameters"), QStringLiteral("Base parameters"));

    // The default of 8 and 8 is a pair of exponents, not of pixels: 2 to the power of 8 gives 256
    // by 256. The limits are exponents as well, stored as text, so the upper one, 12, stands for
    // 4096.
    set->add(Parameter(
        QStringLiteral("outputsize"), Type::INTEGER2, 0x20008, Tev::Data::Vec<int, 2>{{8, 8}},
        QStringLiteral("Output Size"),
        QStringLiteral("The <b>Output Size</b> parameter defines the horizontal and vertical size of the output "
                       "image as a power of 2. Parameter can be <i>inherited</i> from parent object, or set to an "
                       "<i>absolute</i> value"),
        Attributes{{QStringLiteral("valueInterpretation"), QStringLiteral("sizepow2")},
                   {QStringLiteral("min"), QStringLiteral("-12")},
                   {QStringLiteral("max"), QStringLiteral("12")}}));

    // The list is passed through appendItem and replaced by the result each time; a call whose
    // result is not assigned back would not contribute its item. The same pattern builds the
    // ratios and tilings.
    Items formats;
    // The default format, marked by the flag in the last argument.
    formats = appendItem(formats, QStringLiteral("8 Bits per Channel"), QStringLiteral("8 Bits per channel"),
                         QStringLiteral("8_bits_per_channel"), kDefault);
    formats = appendItem(formats, QStringLiteral("16 Bits per Channel"), QStringLiteral("16 Bits per channel"),
                         QStringLiteral("16_bits_per_channel"));
    formats = appendItem(formats, QStringLiteral("HDR Low Precision (16F)"), QStringLiteral("HDR low precision"),
                         QStringLiteral("hdr_low_precision"));
    formats = appendItem(formats, QStringLiteral("HDR High Precision (32F)"), QStringLiteral("HDR high precision"),
                         QStringLiteral("hdr_high_precision"));
    // The item list stands where other parameters have their default value, so no separate default
    // is given; changing it means moving kDefault to another item.
    set->add(Parameter(QStringLiteral("format"), Type::INTEGER1, 0x40000C, formats, QStringLiteral("Output Format"),
                       QStringLiteral("The <b>Output Format</b> parameter sets the output image format. Parameter "
                                      "can be <i>inherited</i> from parent object, or set to an <i>absolute</i> "
                                      "value")));

    // The stray closing tags are in the help text users have always seen.
    set->add(Parameter(
        QStringLiteral("pixelsize"), Type::FLOAT2, 0x140248, Tev::Data::Vec<float, 2>{{1.0f, 1.0f}},
        QStringLiteral("Pixel Size"),
        QStringLiteral("The <b>Pixel Size</b> parameter defines the horizontal and vertical size of a pixel. "
                       "This</b> parameter is used by the non-local</b> filters: Blur, Sharpen, Transformation 2D, "
                       "Directional Motion Blur, and Directional Warp. Parameter can be <i>inherited</i> from "
                       "parent object, or set to an <i>absolute</i> value"),
        Attributes{{QStringLiteral("label0"), QObject::tr("Width")},
                   {QStringLiteral("label1"), QObject::tr("Height")}}));

    Items ratios;
    ratios = appendItem(ratios, QStringLiteral("Stretch"),
                        QStringLiteral("Stretch the pixel size's aspect ratio to match the output size's aspect ratio"),
                        QStringLiteral("stretch"));
    // The default is the second item here, so code that wants the default must look for the flag
    // and not take the first entry.
    ratios = appendItem(ratios, QStringLiteral("Square"),
                        QStringLiteral("Force 1:1 (square) pixel size's aspect ratio regardless of the output "
                                       "size's aspect ratio"),
                        QStringLiteral("square"), kDefault);
    // Shares its type and flags with the output format and the tiling mode, the other two
    // parameters that are built from an item list.
    set->add(Parameter(QStringLiteral("pixelratio"), Type::INTEGER1, 0x40000C, ratios, QStringLiteral("Pixel Ratio"),
                       QStringLiteral("The <b>Pixel Ratio</b> parameter defines the behavior of the pixel size's "
                                      "aspect ratio with respect to the output size's aspect ratio. The parameter "
                                      "is used by non-local filters. Parameter can be <i>inherited</i> from parent "
                                      "object, or set to an <i>absolute</i> value")));

    // Four separate choices, not two switches: tiling in both directions is an item of its own.
    Items tilings;
    tilings = appendItem(tilings, QStringLiteral("No Tiling"), QStringLiteral("No tiling"), QStringLiteral("no_tiling"));
    tilings = appendItem(tilings, QStringLiteral("Horizontal Tiling"), QStringLiteral("Horizontal tiling"),
                         QStringLiteral("horizontal_tiling"));
    tilings = appendItem(tilings, QStringLiteral("Vertical Tiling"), QStringLiteral("Vertical tiling"),
                         QStringLiteral("vertical_tiling"));
    // Last in the list and yet the default, again because of the flag and not the position.
    tilings = appendItem(tilings, QStringLiteral("H and V Tiling"), QStringLiteral("Horizontal and vertical tiling"),
                         QStringLiteral("h_and_v_tiling"), kDefault);
    // The text has a typographic apostrophe, written as an escape in a narrow literal and decoded
    // as UTF-8 at run time. This works as long as the compiler also encodes narrow literals as
    // UTF-8; other encodings would garble that character.
    set->add(Parameter(QStringLiteral("tiling"), Type::INTEGER1, 0x40000C, tilings, QStringLiteral("Tiling Mode"),
                       QString::fromUtf8("The <b>Tiling</b> parameter defines the input\u2019s tiling behavior. The "
                                         "parameter is used by the non-local filters. Parameter can be "
                                         "<i>inherited</i> from parent object, or set to an <i>absolute</i> "
                                         "value")));

    // The type of the zero is spelled out because a plain 0 would be an int, and std::any, which
    // the parameter below passes in this same place, tells int and uint32_t apart when the value
    // is read back.
    set->add(Parameter(
        QStringLiteral("randomseed"), Type::INTEGER1, 0x20248, uint32_t{0}, QStringLiteral("Random Seed"),
        QStringLiteral("The <b>Random Seed</b> parameter defines the random seed of the filter node. This parameter "
                       "is used by all random generators. Random seed is cumulative if the inherited qualifier is "
                       "set. The final random seed is the sum of the random seeds of all of filters of its "
                       "hierarchy. Parameter can be <i>inherited</i> from parent object, or set to an "
                       "<i>absolute</i> value")));
    return set;
}

// Kept apart from the base parameters and of kind Main instead of Common, so a caller who needs
// both has to ask for both sets.
ParametersSetSPtr inputParametersSet()
{
    auto set = std::make_shared<ParametersSet>(ParametersSet::Main, QStringLiteral("Input_parameters"),
                                               QStringLiteral("Specific Parameters"),
                                               QStringLiteral("Input specific parameters"));
    // An empty std::any means that there is no default at all, which is not the same as an empty
    // path: has_value is false, and a std::any_cast to a value type would throw std::bad_any_cast.
    set->add(Parameter(QStringLiteral("bitmapresourcepath"), Type::PATH, 0x1000010, std::any(),
                       QStringLiteral("PKG Resource Path"),
                       QStringLiteral("The <b>PKG Resource Path</b> parameter displays the bitmap's location in "
                                      "your package")));
    return set;
}

} // namespace Tev::VGRData::Desc
