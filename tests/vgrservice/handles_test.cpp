/*
 * Builds packages through handles for packages, graphs, nodes and resources, then checks the
 * content tree behind them and the files that saving and exporting write. Handles start at
 * newPackage, which ties a package to the shared Service; the package makes graphs and resources,
 * the graph makes nodes, and link joins two of them. LogCapture collects what the process-wide
 * logger reports, so a failed call can be judged by its messages as well as by its false result.
 * Output goes to temporary folders, and exported archives are listed with the 7zz program, which
 * must be found through PATH.
 */
#include "core/Exception.h"
#include "support/TestSupport.h"
#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Package.h"
#include "vgrdatacontrol/controllers/graph/CompGraphController.h"
#include "vgrdatacontrol/packages/PackagesListManager.h"
#include "vgrservice/Enums.h"
#include "vgrservice/GraphHandle.h"
#include "vgrservice/NodeHandle.h"
#include "vgrservice/PackageHandle.h"
#include "vgrservice/ResourceHandle.h"
#include "vgrservice/Service.h"
#include "vgrservice/VgrServiceLogger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace Content = Tev::VGRData::Content;
using Tev::Vgr::GraphHandle::Graph;
using Tev::Vgr::PackageHandle::Package;

using Message = std::tuple<int, std::string, std::string>;

// Collects the shared logger's messages for as long as the object lives. The callback holds a bare
// this, so the destructor has to clear it before messages is destroyed. It installs an empty
// function, not the previous one, so two captures must not overlap: the end of the inner one would
// leave the outer without messages.
class LogCapture {
public:
    LogCapture()
    {
        Tev::Vgr::logger().setFunction([this](int severity, const std::string& tag, const std::string& text) {
            messages.emplace_back(severity, tag, text);
        });
    }
    ~LogCapture() { Tev::Vgr::logger().setFunction({}); }
    std::vector<Message> messages;
};

// Initialised before main, so dataPath runs before any test or test environment has been set up.
const QString kPattern = Tev::Test::dataPath(QStringLiteral("cookkit/tinted_levels.resources/pattern.png"));

// The first call in a process also sets up the Service. The package is held by shared_ptr because
// the handles made from it share in its lifetime.
std::shared_ptr<Package> newPackage(const QString& name)
{
    return std::make_shared<Package>(Tev::Vgr::Service::instance(), name);
}

// The material export's shape: one bitmap chain and one output per channel,
// each channel on its own row.
struct TwoChannelPackage {
    TwoChannelPackage()
    {
        package = newPackage(QStringLiteral("Wall"));
        // The graph goes in first and the resources follow with position -1, which leaves the
        // graph at index 0, where the save test looks for it.
        graph = package->newGraph(QStringLiteral("Wall"), -1);
        auto color = package->newResource("bitmap", QStringLiteral("png"), QStringLiteral("basecolor_resource"),
                                          kPattern, -1);
        auto rough = package->newResource("bitmap", QStringLiteral("png"), QStringLiteral("roughness_resource"),
                                          kPattern, -1);
        // One call makes two nodes, a bitmap and a transformation. With the output that is three
        // nodes and two connections per channel, so the whole package holds four connections. The
        // chain is made before the output because nodes are placed in the order they are created.
        auto colorChain = graph->newBitmapNode(*color, {512, 256}, 0, false);
        auto colorOutput = graph->newOutputNode(QStringLiteral("basecolor"), 0, {"baseColor", "RGBA", "sRGB"},
                                                QStringLiteral("Base Color"));
        graph->link(*colorChain, *colorOutput, true);
        // The last argument asks for high precision. It differs between the two chains so that the
        // save test can see the format parameter on one and its absence on the other.
        auto roughChain = graph->newBitmapNode(*rough, {512, 256}, 1, true);
        auto roughOutput = graph->newOutputNode(QStringLiteral("roughness"), 1, {"roughness", "R", "Linear"},
                                                QStringLiteral("Roughness"));
        graph->link(*roughChain, *roughOutput, true);
        // The resource handles end with the constructor, so the address is copied out here for the
        // tests.
        colorUrl = color->url();
    }

    std::shared_ptr<Package> package;
    std::shared_ptr<Graph> graph;
    std::string colorUrl;
};

// Lowers the size of the largest file this process may write, so that a
// write fails for every user, root included; restored on destruction.
class FileSizeLimit {
public:
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which by default kills the process. With the
    // signal ignored, the write fails with an error that the code under test can report. The limit
    // holds for the whole process, so keep the scope as small as the call being tested.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Copying the old limits keeps the hard limit as it was. Only the soft one is lowered,
        // since a process without privileges could not raise a lowered hard limit again.
        rlimit lowered = m_previous;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        // The limit goes back before the handler. In the other order there would be a moment when
        // a long write could still kill the process.
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    // A copy would restore the limit and the handler a second time, perhaps in the middle of
    // another object's scope.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = SIG_DFL;
};

// A file that cannot be opened and an empty file both give an empty array, so compare the result
// with text that is not empty.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns the first parameter of that name, or null if there is none. The pointer leads into the
// filter's own list and is valid only while the package that holds it lives.
const Content::Parameter* parameterNamed(const Content::CompFilter& filter, const std::string& name)
{
    for (std::size_t index = 0; index < filter.parameters.count(); ++index) {
        if (filter.parameters.elementAt(index)->name.value() == name)
            return filter.parameters.elementAt(index);
    }
    return nullptr;
}

TEST(VgrHandles, ATwoChannelPackageSavesAndRereadsAsBuilt)
{
    TwoChannelPackage built;
    ASSERT_TRUE(built.graph);
    // The number in the address is the package's own uid, under which the package also lists
    // itself as a dependency.
    EXPECT_EQ(built.colorUrl, "pkg:///basecolor_resource?dependency=" + std::to_string(built.package->uid));
    // Two rows done: the next node would start a third.
    EXPECT_EQ(built.graph->cursorX, 0.0);
    // Rows are 150 apart and begin at 0, so after two of them y is 2 x 150 = 300.
    EXPECT_EQ(built.graph->cursorY, 300.0);

    QTemporaryDir folder;
    // The folder "sub" does not exist yet, so save has to create it.
    const QString path = QDir(folder.path()).filePath(QStringLiteral("sub/wall.vgr"));
    ASSERT_TRUE(built.package->save(path));
    ASSERT_TRUE(QFileInfo::exists(path));

    int failed = 0;
    int flags = 0;
    const auto reread =
        Tev::VGRDataControl::PackagesListManager::load(path, &failed, nullptr, {}, nullptr, nullptr, nullptr, flags);
    ASSERT_TRUE(reread);
    // Read, never listed: the test owns it.
    const std::unique_ptr<Content::Package> owned(reread.get());
    // One graph and two resources.
    ASSERT_EQ(reread->content.count(), 3u);
    auto* graph = dynamic_cast<Content::Graph*>(reread->content.at(0));
    ASSERT_TRUE(graph);
    EXPECT_EQ(graph->identifier().value(), "Wall");

    // filter (or "output") at (x, y) for every node.
    std::map<std::string, std::vector<std::pair<float, float>>> placed;
    // These point into the reread package, which owned keeps alive until the test ends.
    std::vector<const Content::CompFilter*> bitmaps;
    std::size_t connections = 0;
    for (std::size_t index = 0; index < graph->compNodes.count(); ++index) {
        const Content::CompNode* node = graph->compNodes.elementAt(index);
        const Content::CompFilter* filter = node->compImplementation.compFilter();
        // An output node has no filter, so a null compFilter is what marks it here.
        const std::string kind = filter ? filter->filter.value() : std::string("output");
        const auto position = node->layout.gpos.value();
        placed[kind].emplace_back(position[0], position[1]);
        if (kind == "bitmap")
            bitmaps.push_back(filter);
        connections += node->connections.count();
    }
    using Row = std::vector<std::pair<float, float>>;
    // The rows are compared in node order, so this also checks that the basecolor channel was
    // written before the roughness one. Each row runs bitmap, transformation, output at x = 0,
    // 150, 300.
    EXPECT_EQ(placed["bitmap"], (Row{{0.f, 0.f}, {0.f, 150.f}}));
    EXPECT_EQ(placed["transformation"], (Row{{150.f, 0.f}, {150.f, 150.f}}));
    EXPECT_EQ(placed["output"], (Row{{300.f, 0.f}, {300.f, 150.f}}));
    EXPECT_EQ(connections, 4u);

    // High precision sets the format on the second chain only.
    ASSERT_EQ(bitmaps.size(), 2u);
    // Index 0 is the basecolor chain, made without high precision, and index 1 the roughness
    // chain, made with it.
    EXPECT_EQ(parameterNamed(*bitmaps[0], "format"), nullptr);
    EXPECT_NE(parameterNamed(*bitmaps[1], "format"), nullptr);
    EXPECT_NE(parameterNamed(*bitmaps[0], "bitmapresourcepath"), nullptr);
    EXPECT_NE(parameterNamed(*bitmaps[1], "outputsize"), nullptr);

    ASSERT_EQ(graph->graphOutputs.count(), 2u);
    // Identifier, label, channels and usage of each output. The channels are the converted output
    // types: type 0 was passed for basecolor and is stored as 1, type 1 for roughness and is
    // stored as 2.
    const std::vector<std::tuple<std::string, std::string, unsigned, std::string>> expected = {
        {"basecolor", "Base Color", 1u, "baseColor"}, {"roughness", "Roughness", 2u, "roughness"}};
    for (std::size_t index = 0; index < 2; ++index) {
        const Content::GraphOutput* output = graph->graphOutputs.elementAt(index);
        SCOPED_TRACE(output->identifier.value());
        EXPECT_EQ(output->identifier.value(), std::get<0>(expected[index]));
        EXPECT_EQ(output->attributes.label.value(), std::get<1>(expected[index]));
        EXPECT_EQ(output->channels.value(), std::get<2>(expected[index]));
        EXPECT_EQ(output->group.value(), "Material");
        // This has to be an ASSERT, because the next line reads element 0.
        ASSERT_EQ(output->usages.count(), 1u);
        EXPECT_EQ(output->usages.elementAt(0)->name.value(), std::get<3>(expected[index]));
    }
}

TEST(VgrHandles, SaveAndExportFailWhenTheFileCannotBeWritten)
{
    auto package = newPackage(QStringLiteral("Blocked"));
    package->newGraph(QStringLiteral("Material"), -1)
        ->newOutputNode(QStringLiteral("basecolor"), 0, {"baseColor", "RGBA", "sRGB"}, QStringLiteral("Base Color"));
    QTemporaryDir folder;
    const QDir dir(folder.path());
    // Below a regular file no folder can be made, whoever runs the test.
    const QString blocker = dir.filePath(QStringLiteral("blocker"));
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a folder");
    }
    EXPECT_FALSE(package->save(blocker + QStringLiteral("/wall.vgr")));
    // The failed save must not have replaced or emptied the file that stood in its way.
    EXPECT_EQ(fileBytes(blocker), QByteArray("not a folder"));

    // A read-only folder stops every user but root.
    if (geteuid() != 0) {
        const QString locked = dir.filePath(QStringLiteral("locked"));
        ASSERT_TRUE(dir.mkdir(QStringLiteral("locked")));
        const QString previous = QDir(locked).filePath(QStringLiteral("wall.vgr"));
        {
            QFile file(previous);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("previous");
        }
        // With read and execute only, files in the folder can be opened but none can be created or
        // renamed. The old file itself is still writable, so this also checks that save fails
        // instead of overwriting it in place, which could leave half a package behind.
        ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
        EXPECT_FALSE(package->save(previous));
        EXPECT_EQ(fileBytes(previous), QByteArray("previous"));
        // Without write permission the temporary folder could not be removed at the end of the
        // test.
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The export saves into a folder of its own: a write that the system
    // cuts short there ends the export before anything is cooked.
    const QString output = dir.filePath(QStringLiteral("wall.vgrar"));
    // Starts as true, so the check below passes only if the export really returned false.
    bool exported = true;
    std::vector<Message> messages;
    {
        // The scopes nest on purpose. The limit is lifted as soon as the export returns, so it
        // touches no other writing, and the messages are copied out before the capture ends.
        LogCapture capture;
        {
            // The package's XML is longer than 64 bytes, so its save breaks off part way.
            const FileSizeLimit limit(64);
            exported = package->exportToArchive(output);
        }
        messages = capture.messages;
    }
    EXPECT_FALSE(exported);
    EXPECT_FALSE(QFileInfo::exists(output));
    int saveMessages = 0;
    for (const Message& message : messages) {
        const std::string& text = std::get<2>(message);
        // Other messages may be logged too; only those about the failed save are counted and
        // checked.
        if (text.find("Failed to save the package to '") == std::string::npos)
            continue;
        ++saveMessages;
        EXPECT_EQ(std::get<0>(message), 2);
        EXPECT_EQ(std::get<1>(message), "VGR service");
        // The text must name the package file that could not be saved and also contain the path of
        // the archive that was asked for.
        EXPECT_NE(text.find("/export.vgr'"), std::string::npos) << text;
        EXPECT_NE(text.find(output.toStdString()), std::string::npos) << text;
    }
    // Exactly one: the failure is neither swallowed nor reported again further up.
    EXPECT_EQ(saveMessages, 1);

    // Nothing is left stuck: the same package exports once writes succeed.
    EXPECT_TRUE(package->exportToArchive(output));
    EXPECT_TRUE(QFileInfo::exists(output));
}

TEST(VgrHandles, AnInvalidOutputTypeThrowsAndLogsOnce)
{
    auto package = newPackage(QStringLiteral("Types"));
    auto graph = package->newGraph(QString(), -1);
    ASSERT_TRUE(graph);
    // The valid types are 0 and 1, so these are the nearest values on either side.
    for (int type : {2, -1}) {
        // Made anew in each pass, so the second type is not judged by the first one's message.
        LogCapture capture;
        try {
            graph->newOutputNode(QStringLiteral("out"), type, {"baseColor", "RGBA", "sRGB"}, QStringLiteral("Out"));
            ADD_FAILURE() << "no exception for type " << type;
        } catch (const Tev::Exception::VGRServiceException& error) {
            EXPECT_STREQ(error.what(), "outputTypeToTypeEnum(): Invalid type");
        }
        // The whole list is compared, so a second message, or the same one under another tag,
        // fails the test.
        const std::vector<Message> once = {{2, "Convert", "Exception thrown: outputTypeToTypeEnum(): Invalid type"}};
        EXPECT_EQ(capture.messages, once);
    }
    // Nothing was added, and the cursor did not move.
    auto* content = dynamic_cast<Content::Graph*>(package->package->content.at(0));
    ASSERT_TRUE(content);
    EXPECT_EQ(content->compNodes.count(), 0u);
    EXPECT_EQ(graph->cursorX, 0.0);
    // The valid types map to 1 and 2, the values a saved output carries as its channels.
    EXPECT_EQ(Tev::Vgr::outputTypeToTypeEnum(0), 1);
    EXPECT_EQ(Tev::Vgr::outputTypeToTypeEnum(1), 2);
}

TEST(VgrHandles, NewPackagesGraphsAndResourcesTakeDefaultAndUniqueNames)
{
    auto first = newPackage(QString());
    auto second = newPackage(QString());
    ASSERT_TRUE(first->package && second->package);
    EXPECT_EQ(first->package->identifier.value(), "Unsaved Package");
    // Both packages were given the same empty name, so the uid is what tells them apart.
    EXPECT_NE(first->uid, second->uid);
    EXPECT_NE(first->uid, 0u);
    EXPECT_NE(first->package->fileUID.value(), second->package->fileUID.value());

    const Tev::Vgr::Service& service = Tev::Vgr::Service::instance();
    EXPECT_EQ(first->package->formatVersion.value(), service.formatVersion.toString().toStdString());
    EXPECT_EQ(first->package->updaterVersion.value(), service.updaterVersion.toString().toStdString());
    // A new package lists itself as its first dependency. The addresses of its resources refer to
    // this entry by uid.
    ASSERT_EQ(first->package->dependencies.count(), 1u);
    const Content::Dependency* self = first->package->dependencies.elementAt(0);
    EXPECT_EQ(self->type.value(), "package");
    EXPECT_EQ(self->filename.value(), "?himself");
    EXPECT_EQ(self->uid.value(), first->uid);

    auto untitled = first->newGraph(QString(), -1);
    auto again = first->newGraph(QString(), -1);
    ASSERT_TRUE(untitled && again);
    EXPECT_EQ(untitled->controller->identifier(), QStringLiteral("Untitled_Graph"));
    // Only the difference is checked, not how the second name is formed.
    EXPECT_NE(again->controller->identifier(), untitled->controller->identifier());
    // Position 0 puts the graph before the two already there. The returned handle is dropped at
    // once, yet the graph stays, because the package's content holds it.
    first->newGraph(QStringLiteral("front"), 0);
    EXPECT_EQ(dynamic_cast<Content::Graph*>(first->package->content.at(0))->identifier().value(), "front");

    auto resource = first->newResource("bitmap", QStringLiteral("png"), QString(), kPattern, -1);
    ASSERT_TRUE(resource);
    EXPECT_EQ(resource->url(), "pkg:///Untitled_Resource?dependency=" + std::to_string(first->uid));
    // A handle keeps its package handle alive.
    std::weak_ptr<Package> weak = first;
    // After these three resets the resource handle is the last one that refers to the first
    // package. The package must outlive them and go when the resource goes.
    first.reset();
    untitled.reset();
    again.reset();
    EXPECT_FALSE(weak.expired());
    resource.reset();
    EXPECT_TRUE(weak.expired());
}

TEST(VgrHandles, EnumerationsTurnIntoTheirKeys)
{
    EXPECT_STREQ(Tev::Vgr::staticMetaObject.className(), "Tev::Vgr");
    const QMetaEnum usages = QMetaEnum::fromType<Tev::Vgr::UsageName>();
    EXPECT_STREQ(usages.valueToKey(int(Tev::Vgr::UsageName::ambientOcclusion)), "ambientOcclusion");
    // The plain numbers here and below pin the values of the enumerators: inserting or reordering
    // one changes the key found. An unknown value gives null, which also fails the comparison.
    EXPECT_STREQ(usages.valueToKey(29), "panorama");
    EXPECT_STREQ(QMetaEnum::fromType<Tev::Vgr::UsageComponent>().valueToKey(5), "A");
    EXPECT_STREQ(QMetaEnum::fromType<Tev::Vgr::ColorSpace>().valueToKey(5), "NormalXYZRight");
    EXPECT_STREQ(QMetaEnum::fromType<Tev::Vgr::ResourceType>().valueToKey(4), "surface");
}

TEST(VgrHandles, ExportToArchiveCooksThePackageUnderItsIdentifier)
{
    // A package of outputs only: nothing but the graph to cook.
    auto package = newPackage(QStringLiteral("Wall"));
    auto graph = package->newGraph(QStringLiteral("Material"), -1);
    graph->newOutputNode(QStringLiteral("basecolor"), 0, {"baseColor", "RGBA", "sRGB"}, QStringLiteral("Base Color"));
    QTemporaryDir folder;
    // The file is "wall", the graph "Material" and the package "Wall", so the listing shows which
    // of the names the cooked entries take.
    const QString output = QDir(folder.path()).filePath(QStringLiteral("wall.vgrar"));
    LogCapture capture;
    const bool exported = package->exportToArchive(output);
    // A clean export logs nothing, so even a warning fails the test, with its text shown. This
    // runs before the ASSERT so that the reason for a failed export is printed.
    for (const Message& message : capture.messages)
        ADD_FAILURE() << std::get<1>(message) << ": " << std::get<2>(message);
    ASSERT_TRUE(exported);
    QProcess list;
    // With -slt, 7zz prints a "Path = " line for each entry, which is what the checks below search
    // for.
    list.start(QStringLiteral("7zz"), {QStringLiteral("l"), QStringLiteral("-slt"), output});
    // Also false if 7zz could not be started; otherwise it waits up to 30 seconds.
    ASSERT_TRUE(list.waitForFinished(30000));
    const QString listing = QString::fromUtf8(list.readAllStandardOutput());
    EXPECT_TRUE(listing.contains(QStringLiteral("Path = assemblies/content/0000/Wall.vgrasm"))) << listing.toStdString();
    EXPECT_TRUE(listing.contains(QStringLiteral("Path = assemblies/content/0000/Wall.xml")));
}


TEST(VgrHandles, ExportToArchiveReadsLinkedImagesBesideTheTarget)
{
    // The material export's case: the images are written beside the archive
    // and linked, far from the folder the package is saved into to be cooked.
    QTemporaryDir folder;
    const QDir target(folder.path());
    const QString image = target.filePath(QStringLiteral("wall_basecolor.png"));
    // The copy exists nowhere but beside the target, so the cook can succeed only if the link is
    // followed from there.
    ASSERT_TRUE(QFile::copy(kPattern, image));
    auto package = newPackage(QStringLiteral("Linked"));
    auto graph = package->newGraph(QStringLiteral("Material"), -1);
    auto color = package->newResource("bitmap", QStringLiteral("png"), QStringLiteral("basecolor_resource"), image, -1);
    ASSERT_TRUE(graph && color);
    // Sizes are powers of two: 32 x 16 pixels.
    auto chain = graph->newBitmapNode(*color, {5, 4}, 0, false);
    auto output =
        graph->newOutputNode(QStringLiteral("basecolor"), 0, {"baseColor", "RGBA", "sRGB"}, QStringLiteral("Base Color"));
    graph->link(*chain, *output, true);

    const QString archive = target.filePath(QStringLiteral("linked.vgrar"));
    LogCapture capture;
    const bool exported = package->exportToArchive(archive);
    // An image that could not be read might show up as no more than a message, so any message
    // counts as a failure.
    for (const Message& message : capture.messages)
        ADD_FAILURE() << std::get<1>(message) << ": " << std::get<2>(message);
    ASSERT_TRUE(exported);
    QProcess list;
    list.start(QStringLiteral("7zz"), {QStringLiteral("l"), QStringLiteral("-slt"), archive});
    ASSERT_TRUE(list.waitForFinished(30000));
    const QString listing = QString::fromUtf8(list.readAllStandardOutput());
    // The entries take the package's name, "Linked", and not the archive's, "linked".
    EXPECT_TRUE(listing.contains(QStringLiteral("Path = assemblies/content/0000/Linked.vgrasm"))) << listing.toStdString();
    EXPECT_TRUE(listing.contains(QStringLiteral("Path = assemblies/content/0000/Linked.xml")));
}

} // namespace
