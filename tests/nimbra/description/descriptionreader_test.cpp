/*
 * Checks how the XML of a package description becomes output, input and preset descriptions. The
 * tests parse short inline texts, pass the root element to a reader and compare the resulting
 * fields. Inputs are read against a graph whose outputs and output table already exist, since an
 * input also registers itself with the outputs it alters. Presets in turn look up the graph's
 * inputs, so the input table has to be built before they are read.
 */
#include "nimbra/description/ChannelUse.h"
#include "nimbra/description/DescriptionReader.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <memory>

using namespace Nimbra;

namespace {

// Keeps the document alive beside the element the test reads.
struct Xml {
    explicit Xml(const char* text)
    {
        // A parse error is recorded without ending the test, and the message shows the text that
        // failed.
        document.Parse(text);
        EXPECT_FALSE(document.Error()) << text;
    }
    // The element belongs to the document, so it is valid only while this object lives.
    const TiXmlElement* root() const { return document.RootElement(); }
    TiXmlDocument document;
};

// The check inside does not stop the test: after a failed read the caller still gets the output,
// with whatever was filled in.
OutputDesc readOutput(const char* text)
{
    Xml xml(text);
    OutputDesc output;
    EXPECT_TRUE(Details::readOutputDesc(xml.root(), output));
    return output;
}

// A graph with outputs 3, 7 and 12 and its output table, ready for inputs.
GraphDesc graphForInputs()
{
    GraphDesc graph;
    // The uids are out of order, so a lookup that took uid order for position would fail.
    for (std::uint32_t uid : {12u, 3u, 7u}) {
        graph.outputs.emplace_back();
        graph.outputs.back().uid = uid;
    }
    // Has to follow the last output, because the table is what finds an output by its uid.
    graph.buildOutputUidTable();
    return graph;
}

// Returns null for a type code that has no class. The graph is not const, since reading an input
// adds its uid to the outputs it alters.
InputDescPtr readInput(const char* text, GraphDesc& graph)
{
    Xml xml(text);
    return Details::readInputDesc(xml.root(), graph);
}

// The cast is made on a reference, so a wrong class throws std::bad_cast and does not yield null.
// The input must not be null, and the result is valid as long as the input is.
template <class T>
const InputDescNumerical<T>& numeric(const InputDescPtr& input)
{
    return dynamic_cast<const InputDescNumerical<T>&>(*input);
}

} // namespace

TEST(OutputReader, ImageOutputSizes)
{
    struct Case {
        const char* text;
        std::int32_t widthLog2;
        std::int32_t heightLog2;
        bool dynamicSize;
    };
    // Sizes are stored as powers of two, rounded down: 1024 gives 10 and 300 gives 8, as 2^8 is
    // 256. With dynamicSize the values are relative to 256, so 8 is subtracted: 1024 becomes 10 -
    // 8 = 2 and 128 becomes 7 - 8 = -1. A size of zero or a missing one gives 0. The attribute
    // name may be in lower case, but the value must be exactly "yes".
    const Case cases[] = {
        {R"(<output uid="1" width="1024" height="512"/>)", 10, 9, false},
        {R"(<output uid="1" width="1024" height="512" dynamicSize="yes"/>)", 2, 1, true},
        {R"(<output uid="1" width="128" height="256" dynamicsize="yes"/>)", -1, 0, true},
        {R"(<output uid="1" width="300" height="1"/>)", 8, 0, false},
        {R"(<output uid="1" width="0"/>)", 0, 0, false},
        {R"(<output uid="1" width="512" height="512" dynamicSize="Yes"/>)", 9, 9, false},
    };
    for (const Case& c : cases) {
        const OutputDesc output = readOutput(c.text);
        EXPECT_EQ(output.widthLog2, c.widthLog2) << c.text;
        EXPECT_EQ(output.heightLog2, c.heightLog2) << c.text;
        EXPECT_EQ(output.dynamicSize, c.dynamicSize) << c.text;
    }
}

TEST(OutputReader, TypeFormatAndGuiTypeDefaults)
{
    // A missing type reads as 5, the image type, which is why mipmaps is kept here.
    const OutputDesc untyped = readOutput(R"(<output uid="5" identifier="out" mipmaps="4"/>)");
    EXPECT_EQ(untyped.type, 5);
    EXPECT_EQ(untyped.format, 0);
    EXPECT_EQ(untyped.mipmaps, 4u);
    EXPECT_EQ(untyped.guiType, 0);
    EXPECT_EQ(untyped.uid, 5u);
    EXPECT_EQ(untyped.identifier, "out");
    EXPECT_TRUE(untyped.label.empty());
    EXPECT_TRUE(untyped.channels.empty());
    EXPECT_FALSE(untyped.formatOverridden);

    // For a type that is not an image the format, mipmaps and width attributes are ignored: format
    // is -1, mipmaps 0, and both sizes stay at 1 although 64 is given.
    const OutputDesc floatOutput = readOutput(R"(<output uid="6" type="0" format="12" mipmaps="3" width="64"/>)");
    EXPECT_EQ(floatOutput.format, -1);
    EXPECT_EQ(floatOutput.mipmaps, 0u);
    EXPECT_EQ(floatOutput.widthLog2, 1);
    EXPECT_EQ(floatOutput.heightLog2, 1);
    EXPECT_EQ(floatOutput.guiType, 2);

    struct GuiCase {
        const char* text;
        std::int32_t guiType;
    };
    // The value "boolean" matters for type 4 alone, which then gives 3. Types 8 and 3 keep 1 and 2
    // in spite of it.
    const GuiCase guiCases[] = {
        {R"(<output type="4"><outputgui typegui="boolean"/></output>)", 3},
        {R"(<output type="8"><outputgui typegui="boolean"/></output>)", 1},
        {R"(<output type="4"><outputgui typegui="integer"/></output>)", 1},
        {R"(<output type="10"/>)", 1},
        {R"(<output type="3"><outputgui typegui="boolean"/></output>)", 2},
    };
    for (const GuiCase& c : guiCases)
        EXPECT_EQ(readOutput(c.text).guiType, c.guiType) << c.text;
}

TEST(OutputReader, GuiTextsAndChannels)
{
    const OutputDesc output = readOutput(
        R"(<output uid="9" usertag="tag"><outputgui label="Normal" group="Maps" visibleif="a &gt; 1">)"
        R"(<channels><channel names="normal"/><channel names="height bump"/><channel/>)"
        R"(<channel names="UNKNOWN"/><channel names="Normal"/><channel names="panorama"/></channels>)"
        R"(</outputgui></output>)");
    EXPECT_EQ(output.userTag, "tag");
    EXPECT_EQ(output.label, "Normal");
    EXPECT_EQ(output.guiGroup, "Maps");
    // The parser has decoded the entity, so the condition holds a real ">".
    EXPECT_EQ(output.guiVisibleIf, "a > 1");
    // Names and channel codes run in parallel, one of each per channel element. The names are kept
    // as written, even when empty or not recognised.
    const std::vector<std::string> names(output.channelNames.begin(), output.channelNames.end());
    EXPECT_EQ(names, (std::vector<std::string>{"normal", "height bump", "", "UNKNOWN", "Normal", "panorama"}));
    const std::vector<std::int32_t> uses(output.channels.begin(), output.channels.end());
    // A name that matches no table entry gets 36. "height bump" is compared as a whole and not
    // split at the space, "Normal" fails on its capital letter, and the element without a name
    // counts as well.
    EXPECT_EQ(uses, (std::vector<std::int32_t>{7, 36, 36, 36, 36, 35}));
}

TEST(ChannelUse, TableNamesRoundTrip)
{
    // The round trip also shows that no two uses share a name, since a shared one could lead back
    // to only one of them.
    for (std::int32_t use = 0; use < ChannelUseCount; ++use)
        EXPECT_EQ(channelUseFromName(channelUseName(use)), use);
    EXPECT_STREQ(channelUseName(1), "baseColor");
    EXPECT_STREQ(channelUseName(27), "IOR");
    // A number past the table gives null, so callers have to check before using the name as a
    // string.
    EXPECT_EQ(channelUseName(37), nullptr);
    EXPECT_EQ(channelUseFromName("basecolor"), ChannelUseUnknown);
}

TEST(InputReader, TypeCodesChooseTheClass)
{
    struct Case {
        const char* text;
        bool made;
        bool numerical;
        bool image;
        bool string;
    };
    // Codes 0, 3 and 10 make numeric inputs, 5 an image and 6 a string. A missing code, a negative
    // one, 7 and 11 make no input at all.
    const Case cases[] = {
        {R"(<input uid="1"/>)", false, false, false, false},
        {R"(<input uid="1" type="7"/>)", false, false, false, false},
        {R"(<input uid="1" type="11"/>)", false, false, false, false},
        {R"(<input uid="1" type="-1"/>)", false, false, false, false},
        {R"(<input uid="1" type="0"/>)", true, true, false, false},
        {R"(<input uid="1" type="3"/>)", true, true, false, false},
        {R"(<input uid="1" type="10"/>)", true, true, false, false},
        {R"(<input uid="1" type="5"/>)", true, false, true, false},
        {R"(<input uid="1" type="6"/>)", true, false, false, true},
    };
    for (const Case& c : cases) {
        // A new graph for each row, so no row sees what an earlier read left in the outputs.
        GraphDesc graph = graphForInputs();
        const InputDescPtr input = readInput(c.text, graph);
        // Ends the test on a mismatch, because the checks below would otherwise use a null input.
        ASSERT_EQ(bool(input), c.made) << c.text;
        if (!input)
            continue;
        EXPECT_EQ(input->isNumerical(), c.numerical) << c.text;
        EXPECT_EQ(input->isImage(), c.image) << c.text;
        EXPECT_EQ(input->isString(), c.string) << c.text;
    }
    GraphDesc graph = graphForInputs();
    // The cast in numeric() throws for the wrong class, so the absence of an exception shows which
    // vector type the code chose.
    EXPECT_NO_THROW(numeric<Math::Vector3<int>>(readInput(R"(<input type="9"/>)", graph)));
    EXPECT_NO_THROW(numeric<Math::Vector2<float>>(readInput(R"(<input type="1"/>)", graph)));
}

TEST(InputReader, AlteredOutputsResolveAgainstTheGraph)
{
    GraphDesc graph = graphForInputs();
    // The list is out of order, names the unknown uid 99 and ends with a comma. The result is
    // sorted, and neither 99 nor the empty last item leaves a trace.
    const InputDescPtr input =
        readInput(R"(<input uid="40" type="0" identifier="$time" alteroutputs="7,3,99,"/>)", graph);
    ASSERT_TRUE(input);
    // The dollar sign at the start of "$time" marks a system input. A plain identifier or a
    // missing one does not.
    EXPECT_TRUE(input->isSystem);
    EXPECT_EQ(std::vector<std::uint32_t>(input->alteredOutputs.begin(), input->alteredOutputs.end()),
              (std::vector<std::uint32_t>{3, 7}));
    // The link is kept on both sides: outputs 3 and 7 each hold uid 40, and output 12 stays empty.
    EXPECT_EQ(graph.outputs[graph.outputIndexByUid(3)].alteringInputs.size(), 1u);
    EXPECT_EQ(graph.outputs[graph.outputIndexByUid(7)].alteringInputs.at(0), 40u);
    EXPECT_TRUE(graph.outputs[graph.outputIndexByUid(12)].alteringInputs.empty());

    const InputDescPtr none = readInput(R"(<input uid="41" type="4" identifier="plain"/>)", graph);
    EXPECT_TRUE(none->alteredOutputs.empty());
    EXPECT_FALSE(none->isSystem);
    const InputDescPtr unnamed = readInput(R"(<input uid="42" type="4"/>)", graph);
    EXPECT_FALSE(unnamed->isSystem);
}

TEST(InputReader, NumericRangesComeFromTheFirstWidgetElement)
{
    GraphDesc graph = graphForInputs();
    const InputDescPtr noWidget =
        readInput(R"(<input type="0" default="0.5"><inputgui label="L"><channels/></inputgui></input>)", graph);
    // The first child element is the channels list, which has no range.
    EXPECT_EQ(numeric<float>(noWidget).maxValue, 0.0f);

    // With no child element in inputgui the range falls back to 0 to 1 with a step of 0.01.
    const InputDescPtr noChild = readInput(R"(<input type="0" default="0.5"><inputgui label="L"/></input>)", graph);
    const auto& defaults = numeric<float>(noChild);
    EXPECT_EQ(defaults.defaultValue, 0.5f);
    EXPECT_EQ(defaults.minValue, 0.0f);
    EXPECT_EQ(defaults.maxValue, 1.0f);
    EXPECT_EQ(defaults.step, 0.01f);
    EXPECT_FALSE(defaults.clamp);

    const InputDescPtr vector = readInput(
        R"(<input type="2" default="0.1,0.2,0.3"><inputgui widget="color"/></input>)", graph);
    // The fallback range applies per component, so the maximum is 1 in all three.
    EXPECT_EQ(numeric<Math::Vector3<float>>(vector).maxValue, (Math::Vector3<float>{1, 1, 1}));
    EXPECT_EQ(vector->guiWidget, Widget_Color);

    // Once a child element exists, its missing attributes read as zero and not as the fallback
    // range. The slider gives no max, so the maximum is 0,0 and not 1,1.
    const InputDescPtr slider = readInput(
        R"(<input type="8" default="2,3"><inputgui widget="slider"><guislider  min="1,1" step="0.5" clamp="on" label1="Y"/></inputgui></input>)",
        graph);
    const auto& sliderDesc = numeric<Math::Vector2<int>>(slider);
    EXPECT_EQ(sliderDesc.defaultValue, (Math::Vector2<int>{2, 3}));
    EXPECT_EQ(sliderDesc.minValue, (Math::Vector2<int>{1, 1}));
    EXPECT_EQ(sliderDesc.maxValue, (Math::Vector2<int>{0, 0}));
    EXPECT_EQ(sliderDesc.step, 0.5f);
    EXPECT_TRUE(sliderDesc.clamp);
    // One label per component, placed by the number in the attribute name: label1 fills the second
    // and leaves the first empty.
    ASSERT_EQ(sliderDesc.guiLabels.size(), 2u);
    EXPECT_TRUE(sliderDesc.guiLabels[0].empty());
    EXPECT_EQ(sliderDesc.guiLabels[1], "Y");

    // Clamping needs the exact text "on". Another case, a trailing space or another word for yes
    // leaves it off.
    for (const char* clamp : {"On", "on ", "1", "yes", ""}) {
        const std::string text = std::string(R"(<input type="0"><inputgui><guislider clamp=")") + clamp
            + R"("/></inputgui></input>)";
        // The input is a temporary that lives until the end of this statement, so the reference
        // from numeric() must not be kept.
        EXPECT_FALSE(numeric<float>(readInput(text.c_str(), graph)).clamp) << clamp;
    }
}

TEST(InputReader, ComboBoxItemsKeepDocumentOrder)
{
    GraphDesc graph = graphForInputs();
    const InputDescPtr input = readInput(
        R"(<input type="4" default="1"><inputgui widget="combobox"><guicombobox>)"
        R"(<guicomboboxitem value="0" text="Red"/><guicomboboxitem value="5"/><guicomboboxitem text="None"/>)"
        R"(</guicombobox></inputgui></input>)",
        graph);
    // A missing value reads as 0 and a missing text as empty. The first and the third item thus
    // share the value 0 and are both kept, so a value does not identify an item.
    const auto& items = numeric<int>(input).comboBoxItems;
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].value, 0);
    EXPECT_EQ(items[0].text, "Red");
    EXPECT_EQ(items[1].value, 5);
    EXPECT_TRUE(items[1].text.empty());
    EXPECT_EQ(items[2].value, 0);
    EXPECT_EQ(input->guiWidget, Widget_Combobox);
}

TEST(InputReader, GuiHintsWidgetsAndPins)
{
    GraphDesc graph = graphForInputs();
    struct Case {
        const char* text;
        bool showAsPin;
        std::int32_t widget;
        const char* label;
    };
    // The identifier serves as label only when there is no inputgui element; an inputgui without a
    // label gives an empty one. An image input with an inputgui is a pin unless showas says
    // otherwise, while a numeric input needs showas="pin". Widget names are case-sensitive, and
    // names that are not recognised give Widget_NoWidget.
    const Case cases[] = {
        {R"(<input type="5" identifier="mask"/>)", false, Widget_NoWidget, "mask"},
        {R"(<input type="5" identifier="mask"><inputgui widget="image"/></input>)", true, Widget_Image, ""},
        {R"(<input type="5" identifier="mask"><inputgui showas="tweak"/></input>)", false, Widget_NoWidget, ""},
        {R"(<input type="0" identifier="x"><inputgui showas="pin" label="X"/></input>)", true, Widget_NoWidget, "X"},
        {R"(<input type="0" identifier="x"><inputgui showas="" widget="Slider"/></input>)", false, Widget_NoWidget, ""},
        {R"(<input type="0" identifier="x"><inputgui widget="angle"/></input>)", false, Widget_Angle, ""},
        {R"(<input type="4" identifier="x"><inputgui widget="togglebutton"/></input>)", false, Widget_Togglebutton, ""},
        {R"(<input type="0" identifier="x"><inputgui widget="transformation"/></input>)", false, Widget_NoWidget, ""},
    };
    for (const Case& c : cases) {
        const InputDescPtr input = readInput(c.text, graph);
        ASSERT_TRUE(input) << c.text;
        EXPECT_EQ(input->showAsPin, c.showAsPin) << c.text;
        EXPECT_EQ(input->guiWidget, c.widget) << c.text;
        EXPECT_EQ(input->label, c.label) << c.text;
    }

    const InputDescPtr text = readInput(
        R"(<input type="6" uid="8" usertag="u" default="Wall &quot;A&quot;"><inputgui label="Title" visibleif="false" group="G" description="D"/></input>)",
        graph);
    // The static cast relies on type 6 making an InputDescString, which the type code test above
    // establishes.
    EXPECT_EQ(static_cast<const InputDescString&>(*text).defaultValue, "Wall \"A\"");
    EXPECT_EQ(text->userTag, "u");
    EXPECT_EQ(text->guiVisibleIf, "false");
    EXPECT_EQ(text->guiGroup, "G");
    EXPECT_EQ(text->guiDescription, "D");
    EXPECT_EQ(text->type, InputType_String);
    EXPECT_EQ(text->uid, 8u);
    EXPECT_TRUE(static_cast<const InputDescString&>(*readInput(R"(<input type="6"/>)", graph)).defaultValue.empty());
}

TEST(InputReader, ImageInputsTakeFlagsAndFallBackToTheImageChannels)
{
    GraphDesc graph = graphForInputs();
    // Both places list channels. Those directly under inputgui win, so the result is 7 for
    // "normal" and not the "mask" of the guiimage element.
    const InputDescPtr own = readInput(
        R"(<input type="5"><inputgui><guiimage colortype="color" format="float"><channels><channel names="mask"/></channels></guiimage>)"
        R"(<channels><channel names="normal"/></channels></inputgui></input>)",
        graph);
    const auto& ownImage = static_cast<const InputDescImage&>(*own);
    EXPECT_TRUE(ownImage.isColor);
    EXPECT_TRUE(ownImage.isFloat);
    ASSERT_EQ(own->channels.size(), 1u);
    EXPECT_EQ(own->channels[0], 7);

    // With no channels directly under inputgui, the list inside guiimage is used. A guiimage
    // without a colortype turns the colour flag off.
    const InputDescPtr fallback = readInput(
        R"(<input type="5"><inputgui><guiimage format="fixed"><channels><channel names="mask"/></channels></guiimage></inputgui></input>)",
        graph);
    const auto& fallbackImage = static_cast<const InputDescImage&>(*fallback);
    EXPECT_FALSE(fallbackImage.isColor);
    EXPECT_FALSE(fallbackImage.isFloat);
    ASSERT_EQ(fallback->channelNames.size(), 1u);
    EXPECT_EQ(fallback->channelNames[0], "mask");
    EXPECT_EQ(fallback->channels[0], 6);

    // Without a guiimage element nothing changes the colour flag, and it keeps its default of
    // true.
    const InputDescPtr untouched = readInput(R"(<input type="5"><inputgui/></input>)", graph);
    EXPECT_TRUE(static_cast<const InputDescImage&>(*untouched).isColor);
}

TEST(PresetReader, GraphInputsDecideTypeAndIdentifier)
{
    GraphDesc graph = graphForInputs();
    graph.packageUrl = "pkg://brick/wall";
    for (const char* text : {R"(<input uid="301" type="0" identifier="roughness"/>)",
                             R"(<input uid="304" type="5" identifier="mask"/>)"}) {
        graph.inputs.push_back(readInput(text, graph));
    }
    // Must come after both inputs are added, as the presets find them by uid through this table.
    graph.buildInputUidTable();

    // The attributes contradict the graph. Uid 301 claims type 4 and another identifier, uid 304
    // claims type 0 and gives both a value and a filepath, and uid 999 is not in the graph.
    Xml xml(R"(<vgrpresets count="2">)"
            R"(<vgrpreset label="Mossy" pkgurl="pkg://other" description="wet">)"
            R"(<presetinput uid="301" type="4" identifier="wrong" value="0.75"/>)"
            R"(<presetinput uid="304" type="0" value="ignored.png" filepath="moss.png"/>)"
            R"(<presetinput uid="999" type="0" identifier="gone" value="3"/>)"
            R"(</vgrpreset><other/><vgrpreset label="Dry"/></vgrpresets>)");
    Details::readPresets(xml.root(), graph);
    ASSERT_EQ(graph.presets.size(), 2u);
    const Preset& mossy = graph.presets[0];
    // The package address is the graph's own, not the pkgurl attribute.
    EXPECT_EQ(mossy.packageUrl, "pkg://brick/wall");
    EXPECT_EQ(mossy.label, "Mossy");
    EXPECT_EQ(mossy.description, "wet");
    // All three values are kept, including the one whose input does not exist.
    ASSERT_EQ(mossy.inputValues.size(), 3u);
    EXPECT_EQ(mossy.inputValues[0].type, 0);
    EXPECT_EQ(mossy.inputValues[0].identifier, "roughness");
    EXPECT_EQ(mossy.inputValues[0].value, "0.75");
    EXPECT_EQ(mossy.inputValues[1].type, 5);
    // The graph says that 304 is an image, so filepath is taken over value, whatever type the
    // attribute states.
    EXPECT_EQ(mossy.inputValues[1].value, "moss.png");
    // An input missing from the graph gets 65535 as its type and no identifier, although the
    // element states both. Its value is still stored.
    EXPECT_EQ(mossy.inputValues[2].type, 65535);
    EXPECT_TRUE(mossy.inputValues[2].identifier.empty());
    EXPECT_EQ(mossy.inputValues[2].value, "3");
    // The foreign element between the two presets is skipped and takes no slot.
    EXPECT_EQ(graph.presets[1].label, "Dry");
}

TEST(PresetReader, WithoutAGraphTheAttributesCount)
{
    Xml xml(R"(<vgrpreset label="Alone" pkgurl="pkg://x/y"><presetinput uid="3" type="5" identifier="img" filepath="a.png" value="b"/>)"
            R"(<presetinput uid="4" identifier="untyped" value="7"/></vgrpreset>)");
    Preset preset;
    // With a null graph there is nothing to check against, so package address, type and identifier
    // come from the attributes. Type 5 still prefers filepath over value, and a missing type gives
    // 65535.
    Details::readPreset(preset, xml.root(), nullptr);
    EXPECT_EQ(preset.packageUrl, "pkg://x/y");
    ASSERT_EQ(preset.inputValues.size(), 2u);
    EXPECT_EQ(preset.inputValues[0].type, 5);
    EXPECT_EQ(preset.inputValues[0].identifier, "img");
    EXPECT_EQ(preset.inputValues[0].value, "a.png");
    EXPECT_EQ(preset.inputValues[1].type, 65535);
    EXPECT_EQ(preset.inputValues[1].value, "7");
}
