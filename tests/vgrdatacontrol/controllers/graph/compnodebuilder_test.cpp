// Creating compositing nodes through the node builder over bitmap_drop.vgr,
// whose resources name image files written here for each test: a 16-bit
// grey PNG, a large RGBA PNG, a float EXR, a text file named like a PNG, a
// missing file and a UDIM pattern with one tile on disk.
#include "PackagesHarness.h"
#include "WiredGraph.h"

#include "image/codecs/SurfaceCodecManager.h"
#include "image/codecs/SurfacesIOService.h"
#include "image/core/DebugListener.h"
#include "vgrdata/content/PackageDocument.h"
#include "vgrdatacontrol/controllers/graph/CompGraphController.h"
#include "vgrdatacontrol/controllers/graph/CompNodeBuilder.h"
#include "vgrdatacontrol/controllers/node/CompNodeController.h"
#include "vgrdatacontrol/controllers/parameter/ParameterController.h"

#include <FreeImage.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Tev::Test;
using Tev::VGRDataControl::CompGraphController;
using Tev::VGRDataControl::CompNodeBuilder;
using Tev::VGRDataControl::CompNodeController;
using Tev::VGRDataControl::DragData;

// Holds copies of the texts, so a line can still be read after the message call that delivered it
// has returned.
struct DebugLine {
    std::string text;
    std::string source;
    int line;
};

// Collects debug messages for as long as it lives. A test only declares one ahead of the call it
// watches and hands it to nobody.
class DebugLines : public Tev::DebugListener {
public:
    void message(uint32_t, const char* text, const char* source, int32_t line) override
    {
        // Null texts become empty ones, since building a std::string from a null pointer is
        // undefined.
        lines.push_back({text ? text : "", source ? source : "", line});
    }
    std::vector<DebugLine> lines;
};

// A float RGB EXR written straight through FreeImage.
bool writeFloatExr(const QString& path, int width, int height)
{
    FreeImage_Initialise(FALSE);
    // 96 bits per pixel are three 32-bit floats. A failed allocation gives null, which skips the
    // drawing and makes the function return false.
    FIBITMAP* bitmap = FreeImage_AllocateT(FIT_RGBF, width, height, 96);
    bool saved = false;
    if (bitmap) {
        for (int y = 0; y < height; ++y) {
            auto* line = reinterpret_cast<float*>(FreeImage_GetScanLine(bitmap, y));
            // A row is walked as plain floats, three to a pixel, so a width of 40 gives 120. The
            // values run past 1, up to 1.5 + 23 = 24.5 for a height of 24, which an integer format
            // would not hold.
            for (int x = 0; x < width * 3; ++x)
                line[x] = 0.25f * float(x % 7) + float(y);
        }
        // EXR_FLOAT asks for full 32-bit floats, where FreeImage would otherwise save half floats.
        saved = FreeImage_Save(FIF_EXR, bitmap, QFile::encodeName(path).constData(), EXR_FLOAT) != FALSE;
        // The bitmap has to be released before the library is shut down below.
        FreeImage_Unload(bitmap);
    }
    FreeImage_DeInitialise();
    return saved;
}

// Gives each test a package loaded from a fresh folder with its images, an initially empty graph
// and a history. The tests can compare whole documents because nothing carries over between them.
class CompNodeBuilderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Codecs are registered for the whole process. The check keeps them from being registered
        // again when another suite has already done so.
        if (Tev::Image::Codec::SurfaceCodecManager::instance().readableFormats().isEmpty())
            Tev::SurfacesUtils::registerImageCodecs();
    }

    void SetUp() override
    {
        const QDir folder(packages.dir.path());
        ASSERT_TRUE(folder.mkpath(QStringLiteral("images")));
        ASSERT_TRUE(folder.mkpath(QStringLiteral("tiles")));
        // The largest sample is 200 * 299 + 199 = 59999, so the ramp stays within 16 bits and does
        // not wrap.
        QImage grey16(300, 200, QImage::Format_Grayscale16);
        for (int y = 0; y < grey16.height(); ++y) {
            auto* line = reinterpret_cast<quint16*>(grey16.scanLine(y));
            for (int x = 0; x < grey16.width(); ++x)
                line[x] = quint16(200 * x + y);
        }
        ASSERT_TRUE(grey16.save(folder.filePath(QStringLiteral("images/grey16.png"))));
        QImage rgba8(4096, 4096, QImage::Format_RGBA8888);
        rgba8.fill(QColor(200, 120, 40, 128));
        ASSERT_TRUE(rgba8.save(folder.filePath(QStringLiteral("images/rgba8.png"))));
        ASSERT_TRUE(writeFloatExr(folder.filePath(QStringLiteral("images/float.exr")), 40, 24));
        // Only the name says PNG. A builder that went by the extension would take this file for an
        // image.
        QFile text(folder.filePath(QStringLiteral("images/notimage.png")));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("these are notes, not pixels\n");
        text.close();
        QImage tile(20, 10, QImage::Format_Grayscale8);
        tile.fill(90);
        // In UDIM numbering 1012 is the second column of the second row. Tile 1001 does not exist,
        // so code that assumed it would find nothing.
        ASSERT_TRUE(tile.save(folder.filePath(QStringLiteral("tiles/t.1012.png"))));

        const QString path = packages.copyFixture(QStringLiteral("bitmap_drop.vgr"));
        // Exactly one package must load; the package, graph and controller pointers below are all
        // borrowed from what it holds.
        ASSERT_EQ(packages.loadWithDependencies(path).size(), 1);
        package = packages.manager->packageByFilePath(path).get();
        ASSERT_TRUE(package);
        graph = dynamic_cast<Content::Graph*>(package->content.at(0));
        ASSERT_TRUE(graph);
        controller = CompGraphController::fromGraph(*graph);
        ASSERT_TRUE(controller);
        // Created after loading, so the recorded steps begin with what the test itself does.
        history = std::make_unique<GroupedHistory>(packages.commands.data());
        drag.object = Tev::VGRDataControl::ContentBox(graph);
        // Needed by urlOf, which writes this uid into each URL, so it has to be set before the
        // first drop.
        packageUid = packages.manager->packageUid(package);
    }

    std::string written() const { return Tev::VGRData::Content::writePackageDocument(*package).toStdString(); }

    // The saved element of the node, its uids written as "#".
    std::string savedNode(const CompNodeController& node) const
    {
        const std::string text = written();
        // The search relies on the node's uid being the first thing in its element. The uids of
        // outputs are written elsewhere and do not match this longer text.
        const std::string uid = "<compNode><uid v=\"" + std::to_string(node.uid()) + "\"/>";
        const std::size_t begin = text.find(uid);
        if (begin == std::string::npos)
            return "<missing>";
        const std::size_t end = text.find("</compNode>", begin);
        // The 11 is the length of "</compNode>", so the closing tag is part of the result.
        QString element = QString::fromStdString(text.substr(begin, end + 11 - begin));
        // Masks the uids of the outputs as well as the node's own. They are given out at run time,
        // so an expected text could not name them.
        return element.replace(QRegularExpression(QStringLiteral("<uid v=\"\\d+\"/>")), QStringLiteral("<uid v=\"#\"/>"))
            .toStdString();
    }

    // The URL a drop of the resource carries.
    QString urlOf(const char* resource) const
    {
        return QStringLiteral("pkg:///%1?dependency=%2").arg(QLatin1String(resource)).arg(packageUid);
    }

    CompNodeController* drop(const char* resource, int filterType = 17)
    {
        CompNodeBuilder builder(drag, controller);
        return builder.createNode(CompNodeBuilder::NodeDescription(filterType, urlOf(resource)));
    }

    // One "Create Node" step made of the addition and the parameter changes;
    // undone as one step it leaves the document as it was, and redone it
    // gives the same document again.
    void expectOneStep(const std::string& before)
    {
        // Requires a history that holds nothing but the creation, and a graph that had no nodes
        // before it.
        ASSERT_EQ(history->steps.size(), 1u);
        EXPECT_EQ(history->steps.back().name, QStringLiteral("Create Node"));
        EXPECT_TRUE(history->steps.back().group);
        EXPECT_EQ(history->steps.back().children.front().name, QStringLiteral("Add Atomic Node"));
        const std::string after = written();
        ASSERT_TRUE(history->undo());
        EXPECT_EQ(written(), before);
        EXPECT_EQ(graph->compNodes.count(), 0u);
        ASSERT_TRUE(history->redo());
        // The text compared here has its uids unmasked, so redo must bring back the same uids and
        // not hand out new ones.
        EXPECT_EQ(written(), after);
    }

    // A grey node's output follows its colour mode.
    std::string bitmapNode(const char* resource, const std::string& parameters, bool grey = false) const
    {
        // Builds the expected element with the path parameter first and the caller's parameters
        // behind it. It is compared as plain text, so the order of the parameters counts too.
        return std::string("<compNode><uid v=\"#\"/><compOutputs><compOutput><uid v=\"#\"/><comptype v=\"") +
               (grey ? "2" : "1") + "\"/></compOutput>"
               "</compOutputs><compImplementation><compFilter><filter v=\"bitmap\"/><parameters>"
               "<parameter><name v=\"bitmapresourcepath\"/><relativeTo v=\"0\"/><paramValue><constantValueString v=\"" +
               urlOf(resource).toStdString() + "\"/></paramValue></parameter>" + parameters +
               "</parameters></compFilter></compImplementation></compNode>";
    }

    PackagesHarness packages{true};
    Content::Package* package = nullptr;
    Content::Graph* graph = nullptr;
    CompGraphController* controller = nullptr;
    std::unique_ptr<GroupedHistory> history;
    DragData drag;
    unsigned int packageUid = 0;
};

TEST_F(CompNodeBuilderTest, BitmapNodesTakeTheirImagesSettings)
{
    struct Case {
        const char* resource;
        std::string parameters;
        bool unhandledFormat;
        bool grey;
    };
    // Left open on purpose: each case adds its own value and the closing tags.
    const std::string absoluteSize = "<parameter><name v=\"outputsize\"/><relativeTo v=\"0\"/><paramValue>";
    // Sizes are stored as powers of two, rounded up for each side. 300 by 200 gives 9 8, since 300
    // lies above 256 and fits in 512, while 200 fits in 256. Likewise 40 by 24 gives 6 5, 20 by 10
    // gives 5 4, and 4096 is exactly 12. The two 8-bit images get no format parameter and report
    // one unhandled value instead.
    const std::vector<Case> cases{
        {"grey16",
         absoluteSize + "<constantValueInt2 v=\"9 8\"/></paramValue></parameter>"
                        "<parameter><name v=\"colorswitch\"/><relativeTo v=\"0\"/><paramValue><constantValueBool v=\"0\"/>"
                        "</paramValue></parameter>"
                        "<parameter><name v=\"format\"/><relativeTo v=\"0\"/><paramValue><constantValueInt32 v=\"1\"/>"
                        "</paramValue></parameter>",
         false, true},
        {"rgba8", absoluteSize + "<constantValueInt2 v=\"12 12\"/></paramValue></parameter>", true, false},
        {"float",
         absoluteSize + "<constantValueInt2 v=\"6 5\"/></paramValue></parameter>"
                        "<parameter><name v=\"format\"/><relativeTo v=\"0\"/><paramValue><constantValueInt32 v=\"3\"/>"
                        "</paramValue></parameter>",
         false, false},
        // No tile is shown, so the first tile on disk gives the settings.
        {"tiles",
         absoluteSize + "<constantValueInt2 v=\"5 4\"/></paramValue></parameter>"
                        "<parameter><name v=\"colorswitch\"/><relativeTo v=\"0\"/><paramValue><constantValueBool v=\"0\"/>"
                        "</paramValue></parameter>",
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resource);
        // The case before ended on a redo, so its node is still in the graph. Undoing it and
        // starting a new history gives each case an empty graph and a count from zero.
        while (history->undo()) {
        }
        history = std::make_unique<GroupedHistory>(packages.commands.data());
        const std::string before = written();
        DebugLines debug;
        CompNodeController* node = drop(c.resource);
        ASSERT_TRUE(node);
        EXPECT_EQ(savedNode(*node), bitmapNode(c.resource, c.parameters, c.grey));
        int unhandled = 0;
        for (const DebugLine& line : debug.lines) {
            if (line.text == "Unhandled enumerator") {
                ++unhandled;
                // Source and line are compared as fixed values, so the reporting code has to keep
                // passing exactly these.
                EXPECT_EQ(line.source, "src/tevcommon/vgrdatacontrol/src/compnodebuilder");
                EXPECT_EQ(line.line, 223);
            }
        }
        EXPECT_EQ(unhandled, c.unhandledFormat ? 1 : 0);
        // Comes last because its undo takes the node out of the graph, after which the node
        // pointer should not be used.
        expectOneStep(before);
    }
}

TEST_F(CompNodeBuilderTest, AMissingBitmapKeepsItsPathAndDefaults)
{
    // Declared before the drop so that the warning falls within its lifetime.
    ControlLogCapture log;
    const std::string before = written();
    CompNodeController* node = drop("missing");
    ASSERT_TRUE(node);
    EXPECT_EQ(savedNode(*node),
              bitmapNode("missing", "<parameter><name v=\"outputsize\"/><relativeTo v=\"0\"/><paramValue>"
                                  "<constantValueInt2 v=\"8 8\"/></paramValue></parameter>"));
    // The warning carries the node's uid, so it refers to the node that was created in spite of
    // the missing file.
    EXPECT_TRUE(log.messages.contains(QStringLiteral("No bitmap found to initialize a bitmap node (%1)").arg(node->uid())))
        << log.messages.join(QLatin1Char('\n')).toStdString();
    expectOneStep(before);
}

TEST_F(CompNodeBuilderTest, AFileThatIsNoImageMakesNoNodeAndNoCommand)
{
    const std::string before = written();
    int commands = 0;
    // Ties the connection to this scope. It is destroyed before the counter that the lambda refers
    // to, so no late signal can reach a dead variable.
    QObject context;
    QObject::connect(packages.commands.data(), &Tev::Core::ICommandManager::commandSucceedSignal, &context,
                     [&commands] { ++commands; });
    ControlLogCapture log;
    EXPECT_EQ(drop("notimage"), nullptr);
    // Stricter than an empty history: a node that was added and then taken back would have raised
    // the signal. The image must therefore be rejected before the first command.
    EXPECT_EQ(commands, 0);
    EXPECT_TRUE(history->steps.empty());
    EXPECT_EQ(log.messages.size(), 1);
    EXPECT_EQ(written(), before);
}

TEST_F(CompNodeBuilderTest, OtherKindsAndFilters)
{
    struct Case {
        CompNodeBuilder::NodeDescription description;
        const char* added;
    };
    const std::vector<Case> cases{
        {CompNodeBuilder::NodeDescription(CompNodeBuilder::ColorInputNode), "Add Input Node"},
        {CompNodeBuilder::NodeDescription(CompNodeBuilder::GrayscaleInputNode), "Add Input Node"},
        {CompNodeBuilder::NodeDescription(CompNodeBuilder::ValueInputNode), "Add Input Node"},
        {CompNodeBuilder::NodeDescription(CompNodeBuilder::OutputNode), "Add Output Node"},
        {CompNodeBuilder::NodeDescription(6, urlOf("shape")), "Add Atomic Node"},
        {CompNodeBuilder::NodeDescription(17, QString()), "Add Atomic Node"},
    };
    // One builder serves all the cases and nothing is undone between them, so the nodes pile up in
    // one graph and are counted after the loop.
    CompNodeBuilder builder(drag, controller);
    for (const Case& c : cases) {
        const std::size_t steps = history->steps.size();
        CompNodeController* node = builder.createNode(c.description);
        ASSERT_TRUE(node) << c.added;
        ASSERT_EQ(history->steps.size(), steps + 1);
        EXPECT_EQ(history->steps.back().name, QStringLiteral("Create Node"));
        // Filter 6 comes with a path, which adds a parameter change after the addition. The bitmap
        // with an empty path has the addition alone, so it gets no output size either.
        ASSERT_EQ(history->steps.back().children.size(), c.description.filterType == 6 ? 2u : 1u);
        EXPECT_EQ(history->steps.back().children.front().name, QLatin1String(c.added));
    }
    ASSERT_EQ(graph->paraminputs.count(), 3u);
    // The inputs stand in the order in which the cases created them: color, grayscale, value.
    EXPECT_EQ(graph->paraminputs.elementAt(0)->type.value(), 1u);
    EXPECT_EQ(graph->paraminputs.elementAt(1)->type.value(), 2u);
    EXPECT_EQ(graph->paraminputs.elementAt(2)->type.value(), 256u);
    EXPECT_EQ(graph->graphOutputs.count(), 1u);
    const std::string text = written();
    EXPECT_NE(text.find("<name v=\"vectorresourcepath\"/><relativeTo v=\"0\"/><paramValue><constantValueString v=\"" +
                        urlOf("shape").toStdString() + "\"/>"),
              std::string::npos);
    // The bitmap without a path got no parameter at all.
    EXPECT_EQ(text.find("bitmapresourcepath"), std::string::npos);

    // An unknown kind creates nothing: an empty group.
    const std::size_t nodes = graph->compNodes.count();
    EXPECT_EQ(builder.createNode(CompNodeBuilder::NodeDescription(7)), nullptr);
    EXPECT_EQ(graph->compNodes.count(), nodes);
    // The text was taken after the last case, so equality shows that the unknown kind left no
    // trace in the document.
    EXPECT_EQ(written(), text);
}

} // namespace
