/*
 * Feeds short SVG texts to the reader and checks the size, messages, failure flag and shapes that
 * come out. The fixture's constructor already reads and resolves, so a test builds one and then
 * only inspects it. Where whole message lists are compared, an additional or reordered message
 * fails the test just as a missing one does.
 */
#include "SvgTestSupport.h"

#include "support/Control.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

using namespace Tev::Cooker::Detail::Svg;
using Tev::Test::SvgReadFixture;
using Tev::Test::svgDocument;

TEST(SvgDocument, SizeComesFromTheHeaderOrTheViewBox)
{
    // The rows pin the order of fallbacks: '100%' twice yields to a readable view box (24x24), but
    // its bare number 100 stays when the commas make the box unreadable. With neither source
    // usable the size is 256x256 and an error is reported. A width without a height also ends
    // there, even beside a well-formed view box.
    struct Case {
        const char* attributes;
        float width, height;
        QStringList messages;
    } cases[] = {
        {"width='100%' height='100%' viewBox='0 0 24 24'", 24, 24,
         {"W: SVG header ('svg') doesn't specify sizes, using viewBox"}},
        // The bare numbers of a unit other than px or pt stay when no view box helps.
        {"width='100%' height='100%' viewBox='0,0,24,24'", 100, 100, {"W: SVG header ('svg') Fail to decode viewBox"}},
        {"viewBox='0,0,24,24'", 256, 256,
         {"W: SVG header ('svg') Fail to decode viewBox", "E: SVG header ('svg') doesn't specify sizes (->256x256)"}},
        {"viewBox='0  0 24 24'", 256, 256,
         {"W: SVG header ('svg') Fail to decode viewBox", "E: SVG header ('svg') doesn't specify sizes (->256x256)"}},
        {"width='100%' viewBox='-10 -10 20 20'", 256, 256,
         {"E: SVG header ('svg') doesn't specify sizes (->256x256)"}},
        {"width='100%' height='10em'", 100, 10, {}},
        {"width='300mm' height='200mm'", 300, 200, {}},
        {"width='50pt' height='40PX'", 50, 40, {}},
        {"viewBox='0 0 10 20'", 10, 20, {"W: SVG header ('svg') doesn't specify sizes, using viewBox"}},
        {"width='0' height='5'", 256, 256, {"E: SVG header ('svg') doesn't specify sizes (->256x256)"}},
    };
    for (const Case& c : cases) {
        SvgReadFixture fixture(QByteArray("<svg ") + c.attributes + "/>");
        EXPECT_FLOAT_EQ(fixture.document().width(), c.width) << c.attributes;
        EXPECT_FLOAT_EQ(fixture.document().height(), c.height) << c.attributes;
        EXPECT_EQ(fixture.messages(), c.messages) << c.attributes;
        // The expected flag is derived from the row's own messages: an "E: " entry must set it,
        // while warnings alone must leave it at zero.
        EXPECT_EQ(fixture.job().failed != 0, c.messages.join(' ').contains("E: ")) << c.attributes;
    }
}

TEST(SvgDocument, ElementTableDecidesWhatAnElementDrawsNotWhatItsChildrenInherit)
{
    // The prefixes rdf, cc, dc and sodipodi are not declared by svgDocument, so the exact message
    // list also shows that they raise no error. 'G' is reported although 'g' is accepted, so
    // element names are case-sensitive.
    SvgReadFixture fixture(svgDocument("<title>t</title><desc/><metadata><rdf:RDF><cc:Work><dc:format/><dc:type/>"
                                       "</cc:Work></rdf:RDF></metadata><sodipodi:namedview/>"
                                       "<defs/><g><rect width='1' height='1'/></g>"
                                       "<line x1='0' y1='0' x2='5' y2='5' fill='red'><rect width='2' height='2'/></line>"
                                       "<switch fill='blue'><rect width='3' height='3'/></switch>"
                                       "<text>x</text><image/><G/>"));
    EXPECT_EQ(fixture.messages(), (QStringList{"W: 'line' SVG object not supported, please read the FAQ",
                                               "W: 'switch' unknown SVG object, please read the FAQ",
                                               "W: 'text' SVG object not supported, please read the FAQ",
                                               "W: 'image' SVG object not supported, please read the FAQ",
                                               "W: 'G' unknown SVG object, please read the FAQ"}));
    // Three shapes means the rects inside 'line' and 'switch' were kept although their parents
    // draw nothing. It is an ASSERT because the shapes are indexed next.
    ASSERT_EQ(fixture.document().shapes().size(), 3u);
    // The cast gives null if the fill is of another kind, hence the ASSERT_TRUE before either
    // pointer is used.
    const auto* red = dynamic_cast<const SvgFillSolid*>(fixture.shape(1).style()->fill);
    const auto* blue = dynamic_cast<const SvgFillSolid*>(fixture.shape(2).style()->fill);
    ASSERT_TRUE(red && blue);
    EXPECT_EQ(red->color(), (SvgColor{255, 0, 0}));
    EXPECT_EQ(blue->color(), (SvgColor{0, 0, 255}));
    // One style level remains at the end, so elements that are not drawn must also give back any
    // level they took.
    EXPECT_EQ(fixture.document().styleDepth(), 1u);
}

TEST(SvgDocument, BrokenXmlKeepsWhatWasReadAndFails)
{
    // The text breaks off inside the second rect's attributes, so only the completed first one
    // counts as a shape.
    SvgReadFixture fixture("<svg width='10' height='10'><rect width='5' height='5'/><rect width='5' height");
    EXPECT_EQ(fixture.document().shapes().size(), 1u);
    ASSERT_EQ(fixture.messages().size(), 1);
    EXPECT_TRUE(fixture.messages()[0].startsWith("E: SVG : XML error at line 1"));
    EXPECT_TRUE(fixture.job().failed);

    // Built without the fixture, which always sets a source. With none, read() must return false
    // and add no message.
    SvgImportJob noSource;
    SvgDocument document(noSource);
    EXPECT_FALSE(document.read());
    EXPECT_TRUE(noSource.messages.empty());
}

TEST(SvgDocument, HostileEntitiesAreRefusedQuickly)
{
    for (bool nested : {true, false}) {
        const Tev::Test::HostileEntities hostile = Tev::Test::hostileEntities(nested);
        // The processor time the read was given: an expansion takes it, a
        // crowded machine does not.
        Tev::Test::Control control;
        SvgReadFixture fixture("<!DOCTYPE svg [" + hostile.declarations + "]><svg width='10' height='10'><desc>" +
                               hostile.reference + "</desc><rect width='5' height='5'/></svg>");
        // Stopped right after the constructor, which does all the parsing, so the checks below are
        // not measured.
        control.stop();
        EXPECT_LT(control.processorTime().count(), 5000) << control.describe();
        EXPECT_TRUE(fixture.job().failed);
        // The rect follows the entity reference, so an empty list shows that reading ended no
        // later than the reference.
        EXPECT_TRUE(fixture.document().shapes().empty());
    }
}
