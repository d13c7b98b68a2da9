// Pixel processors a user writes by hand that read the values the host sets
// for every graph, "$time" and "$normalformat": cooked by the console cooker,
// linked and rendered through the framework, and rendered again after the
// host changed the value.
#include "cook/CruccookerRender.h"

#include "nimbra/instances/GraphInstance.h"
#include "nimbra/instances/InputInstanceNumerical.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace CookRenderTest;

// The package states its size as a power of two, so this exponent goes into the XML and the side
// derived from it into the comparison.
constexpr unsigned kLog2Side = 5;
constexpr unsigned kSide = 1u << kLog2Side;

// A 32 x 32 colour pixel processor whose pixel is (x, y, blue, 1): `blue` are
// the function nodes of the third component, the last of them (uid 20) its
// value.
QString processorPackage(const QString& blue)
{
    // Node 3 appends the value of node 20 to the position from node 1, and node 5 appends the
    // constant 1 of node 4 as alpha. Uids 1, 3, 4 and 5 are taken here, so the nodes in `blue`
    // must use others.
    const QString nodes =
        functionNode(1, "get_float2", 512, functionData("get_float2", QStringLiteral("<constantValueString v=\"$pos\"/>"))) +
        blue +
        functionNode(3, "vector3", 1024, functionConnections({"componentsin", "1", "componentslast", "20"})) +
        functionNode(4, "const_float1", 256, functionData("const_float1", QStringLiteral("<constantValueFloat1 v=\"1\"/>"))) +
        functionNode(5, "vector4", 2048, functionConnections({"componentsin", "3", "componentslast", "4"}));
    // `%1` occurs twice and one arg() call fills both, giving "5 5". The per-pixel function starts
    // at rootnode 5, the vector4 above.
    const QString processor =
        QStringLiteral("<compNode><uid v=\"7010\"/><compOutputs><compOutput><uid v=\"7011\"/><comptype v=\"1\"/>"
                       "</compOutput></compOutputs><compImplementation><compFilter><filter v=\"pixelprocessor\"/>"
                       "<parameters><parameter><name v=\"outputsize\"/><relativeTo v=\"0\"/><paramValue>"
                       "<constantValueInt2 v=\"%1 %1\"/></paramValue></parameter><parameter><name v=\"perpixel\"/>"
                       "<paramValue><dynamicValue><rootnode v=\"5\"/><paramNodes>%2</paramNodes></dynamicValue>"
                       "</paramValue></parameter></parameters></compFilter></compImplementation></compNode>")
            .arg(kLog2Side)
            .arg(nodes);
    return singleOutputPackage(processor);
}

// T selects the input as much as the name does: 1.2f looks for a float input and 1 for an int one,
// and an input of the right name but another type is passed over. The lambda keeps the
// `identifier` pointer, not a copy of the text, so it must outlive the step; the literals used
// here do.
template <class T>
InputStep setInput(const char* identifier, T value)
{
    return [identifier, value](Nimbra::GraphInstance& instance) {
        for (const auto& input : instance.inputs()) {
            auto* numerical = dynamic_cast<Nimbra::InputInstanceNumerical<T>*>(input.get());
            if (numerical && std::string(input->desc()->identifier.c_str()) == identifier) {
                numerical->setValue(value);
                return true;
            }
        }
        // Makes renderSteps report the input as missing, so a wrong name or type fails the test
        // instead of rendering the old value.
        return false;
    };
}

// The position is taken at the pixel's centre: x = 0 gives 0.5 / 32 = 0.015625 and x = 31 gives
// 0.984375, so 0 and 1 are not reached.
std::array<float, 4> processedPixel(unsigned x, unsigned y, float blue)
{
    return {(x + 0.5f) / kSide, (y + 0.5f) / kSide, blue, 1.0f};
}

// Renders the package's processor as cooked, then after each step, and
// compares every render with (x, y, blue, 1).
void expectRenders(const QString& text, const std::vector<InputStep>& steps, const std::vector<float>& blues)
{
    QTemporaryDir folder;
    std::string error;
    const QByteArray archive = cookText(folder.path(), text, error);
    ASSERT_FALSE(archive.isEmpty()) << error;
    const std::vector<Rendered> renders = renderSteps(archive, steps);
    // `blues` needs one entry per step, in step order, because the loop below indexes both lists
    // together.
    ASSERT_EQ(renders.size(), blues.size());
    for (std::size_t i = 0; i < renders.size(); ++i) {
        SCOPED_TRACE("render " + std::to_string(i));
        // Comes before the look at `outputs`, which a failed step leaves empty; as a fatal check
        // it also ends the loop at the first failure.
        ASSERT_EQ(renders[i].error, "");
        ASSERT_EQ(renders[i].outputs.size(), 1u);
        const float blue = blues[i];
        EXPECT_LE(worstDifference(renders[i].outputs[0], kSide,
                                  [blue](unsigned x, unsigned y) { return processedPixel(x, y, blue); }),
                  kPixelTolerance);
    }
}

// As the first step it shows the value an input has before the host sets it.
const InputStep kAsCooked = [](Nimbra::GraphInstance&) { return true; };

TEST(CookedEngineValues, APixelProcessorReadingTimeDrawsTheHostsTime)
{
    // blue = $time * 0.5
    const QString blue =
        functionNode(10, "get_float1", 256, functionData("get_float1", QStringLiteral("<constantValueString v=\"$time\"/>"))) +
        functionNode(11, "const_float1", 256, functionData("const_float1", QStringLiteral("<constantValueFloat1 v=\"0.5\"/>"))) +
        functionNode(20, "mul", 256, functionConnections({"a", "10", "b", "11"}));
    // Halving gives 1.2 * 0.5 = 0.6 and 0.25 * 0.5 = 0.125; the first render expects 0, so the
    // time must start at 0.
    expectRenders(processorPackage(blue), {kAsCooked, setInput("$time", 1.2f), setInput("$time", 0.25f)},
                  {0.0f, 0.6f, 0.125f});
}

// The format is read as an integer, so node 11 turns it into a float before the multiplication.
TEST(CookedEngineValues, APixelProcessorReadingTheNormalFormatDrawsTheHostsFormat)
{
    // blue = 0.2 + 0.6 * $normalformat
    const QString blue =
        functionNode(10, "get_integer1", 16,
                     functionData("get_integer1", QStringLiteral("<constantValueString v=\"$normalformat\"/>"))) +
        functionNode(11, "tofloat", 256, functionConnections({"value", "10"})) +
        functionNode(12, "const_float1", 256, functionData("const_float1", QStringLiteral("<constantValueFloat1 v=\"0.6\"/>"))) +
        functionNode(13, "mul", 256, functionConnections({"a", "11", "b", "12"})) +
        functionNode(14, "const_float1", 256, functionData("const_float1", QStringLiteral("<constantValueFloat1 v=\"0.2\"/>"))) +
        functionNode(20, "add", 256, functionConnections({"a", "14", "b", "13"}));
    // Format 1 gives 0.2 + 0.6 = 0.8 and format 0 gives 0.2. Going back to 0 on the same instance
    // shows that the render follows each change and does not keep the last value.
    expectRenders(processorPackage(blue), {kAsCooked, setInput("$normalformat", 1), setInput("$normalformat", 0)},
                  {0.2f, 0.8f, 0.2f});
}

} // namespace
