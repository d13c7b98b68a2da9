// The listener through which a graph keeps the cooked assembly it was read
// from: one per graph, replacing and releasing the held record, deaf to
// attribute edits of the graph; graphs imported from cooked files on disk
// hold their own entry's record and are not editable.
#include "vgrdata/content/Graph.h"
#include "vgrdatacontrol/reading/CompiledGraphListener.h"

#include "archive/SevenZipWriter.h"
#include "data/modifications/HistoryScratch.h"
#include "data/modifications/ModificationContext.h"
#include "vgrdata/content/Group.h"
#include "vgrdata/content/Package.h"
#include "vgrdatacontrol/controllers/graph/CompGraphController.h"
#include "vgrdatacontrol/reading/CookedImporters.h"
#include "vgrdatacontrol/packages/PackageContentUtils.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <map>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace Content = Tev::VGRData::Content;
using Tev::VGRDataControl::CompGraphController;
using Tev::VGRDataControl::CompiledGraphListener;
using Tev::VGRDataControl::CookedAssemblyRecord;

// A cooked assembly header: the magic, then the assembly uid at offset 12;
// the tail tells assemblies with equal uids apart.
QByteArray assemblyBytes(unsigned int uid, char tail)
{
    // The whole header is filled with the tail first, so the bytes outside the magic and the uid
    // keep it.
    QByteArray bytes(32, tail);
    memcpy(bytes.data(), "VGAM", 4);
    // Lowest byte first, whatever the byte order of the machine: uid 11 gives 0B 00 00 00 in bytes
    // 12 to 15.
    for (int i = 0; i < 4; ++i)
        bytes[12 + i] = static_cast<char>((uid >> (8 * i)) & 0xFF);
    return bytes;
}

// Writes one graph element for each url. The urls go into the attribute as they are, so they must
// not hold quotes, ampersands or angle brackets.
QByteArray descriptionOf(unsigned int uid, const QStringList& urls)
{
    QString graphs;
    for (const QString& url : urls)
        graphs += QStringLiteral(R"(<graph pkgurl="%1" label="L"><inputs/><outputs/><vgrpresets/></graph>)").arg(url);
    // The graphs are filled in after the uid, so a percent sequence inside a url is not taken for
    // a place marker of this text.
    return QStringLiteral(R"(<?xml version="1.0"?>
<vgrdescription asmuid="%1" fileUid="{11111111-2222-3333-4444-555555555555}"><graphs>%2</graphs></vgrdescription>)")
        .arg(uid)
        .arg(graphs)
        .toUtf8();
}

// A short write counts as failure. The file is closed when the function returns, so an importer
// can open it straight away.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The importer chooses the kind of device, and this function owns it. Null means that the device
// could not be made or opened, or that the import gave nothing.
std::unique_ptr<Tev::Data::BaseObject> importFile(const Tev::VGRDataControl::ISorbexDataImporter& importer,
                                                  const QString& path)
{
    std::unique_ptr<QIODevice> device(importer.createDevice(QUrl::fromLocalFile(path)));
    if (!device || !device->open(QIODevice::ReadOnly))
        return nullptr;
    auto report = QSharedPointer<Tev::Core::Report>::create(QString(), 0);
    std::unique_ptr<Tev::Data::BaseObject> root(importer.import(device.get(), report, nullptr));
    // Any entry in the report fails the test, but the root is still returned so the caller's
    // checks can go on.
    EXPECT_TRUE(report->children().isEmpty()) << report->toText(2).toStdString();
    return root;
}

// Every CompiledGraphListener among the graph's listeners.
std::vector<CompiledGraphListener*> compiledListenersOf(const Content::Graph& graph)
{
    // Collects them all, where find gives a single one, so that a listener attached twice would be
    // noticed.
    std::vector<CompiledGraphListener*> found;
    for (const auto& entry : graph.listenerEntries()) {
        if (auto* listener = dynamic_cast<CompiledGraphListener*>(entry.listener.get()))
            found.push_back(listener);
    }
    return found;
}

// Compares the full url, so graphs with equal names in different folders are told apart. The
// pointer belongs to the package and must not outlive it.
Content::Graph* graphAt(Content::Package& package, const QString& url)
{
    for (const auto& graph : Tev::VGRDataControl::collectGraphs(
             Tev::VGRDataControl::ContainerBox(&package), -1)) {
        if (Tev::VGRDataControl::objectUrl(Tev::VGRDataControl::ContainerBox(graph.get())) == url)
            return graph.get();
    }
    return nullptr;
}

TEST(CompiledGraphListenerTest, HoldsOneRecordAtATimeAndDiesWithItsGraph)
{
    auto graph = Tev::VGRData::Content::Graph::create(QStringLiteral("compiled"), QString());
    // find only looks and creates nothing; fromObject attaches a listener on its first call and
    // returns that same one afterwards, which keeps the entry count at one.
    EXPECT_EQ(CompiledGraphListener::find(*graph), nullptr);
    CompiledGraphListener* listener = CompiledGraphListener::fromObject(*graph);
    ASSERT_TRUE(listener);
    EXPECT_EQ(CompiledGraphListener::fromObject(*graph), listener);
    EXPECT_EQ(CompiledGraphListener::find(*graph), listener);
    EXPECT_EQ(graph->listenerEntries().size(), 1u);
    EXPECT_FALSE(listener->holdsAssembly());

    auto first = std::make_shared<CookedAssemblyRecord>();
    first->data = QByteArray("first");
    // A weak pointer does not keep the record alive, so it shows when the last owner lets go.
    std::weak_ptr<CookedAssemblyRecord> firstWatch = first;
    listener->setAssembly(first);
    // From here on the listener is the only owner, and the checks on the watch speak for it alone.
    first.reset();
    ASSERT_FALSE(firstWatch.expired());

    // Setting the held record again keeps it alive.
    listener->setAssembly(listener->assembly());
    // The argument is the listener's own record and has no other lasting owner, so setAssembly
    // must not drop the old one before it has taken the new.
    EXPECT_FALSE(firstWatch.expired());

    auto second = std::make_shared<CookedAssemblyRecord>();
    second->data = QByteArray("second");
    std::weak_ptr<CookedAssemblyRecord> secondWatch = second;
    listener->setAssembly(second);
    second.reset();
    EXPECT_TRUE(firstWatch.expired()) << "the listener held the first record's last reference";
    ASSERT_TRUE(listener->assembly());
    EXPECT_EQ(listener->assembly()->data, QByteArray("second"));

    // An attribute edit of the graph reaches the listener and changes nothing.
    Tev::Data::ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
    graph->m_identifier.setValue(context, "renamed");
    // The messages have to be delivered before the check, or the edit might not have reached the
    // listener yet.
    context.deliverMessages();
    EXPECT_EQ(listener->assembly()->data, QByteArray("second"));

    // An empty pointer releases the record but leaves the listener on the graph, ready for the
    // third one.
    listener->setAssembly({});
    EXPECT_TRUE(secondWatch.expired());
    EXPECT_FALSE(listener->holdsAssembly());

    auto third = std::make_shared<CookedAssemblyRecord>();
    std::weak_ptr<CookedAssemblyRecord> thirdWatch = third;
    listener->setAssembly(third);
    third.reset();
    // The raw pointer dangles once the graph is gone. This one turns null with its object, so it
    // can still be asked.
    Tev::Data::SecuredPtr<CompiledGraphListener> watched(listener);
    graph.reset();
    EXPECT_FALSE(watched) << "owned by the graph";
    EXPECT_TRUE(thirdWatch.expired());
}

TEST(CompiledGraphListenerTest, GraphsImportedFromCookedFilesHoldTheirEntrysRecordAndAreNotEditable)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray rock = assemblyBytes(11, 'r');
    const QByteArray moss = assemblyBytes(12, 'm');
    // Two graphs in one description make it possible to check that they share a record; moss, with
    // a single graph, stands for another entry.
    const QByteArray rockXml = descriptionOf(11, {"pkg:///stone/rock", "pkg:///stone/pebble"});
    const QByteArray mossXml = descriptionOf(12, {"pkg:///moss"});

    // One assembly with its description beside it.
    const QString assemblyPath = dir.filePath(QStringLiteral("rock.vgrasm"));
    ASSERT_TRUE(writeFile(assemblyPath, rock));
    // The description lies beside the assembly under the same base name.
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("rock.xml")), rockXml));
    // An archive with both assemblies.
    const QString archivePath = dir.filePath(QStringLiteral("garden.vgrar"));
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        const QString folder = QStringLiteral("assemblies/content/0000/");
        // Each assembly in the archive has its description next to it, paired by base name as on
        // disk.
        ASSERT_TRUE(Tev::Archive::writeSevenZipArchive(Tev::Archive::SevenZipWriteOptions{}, &buffer,
                                                       {{folder + "rock.vgrasm", rock},
                                                        {folder + "rock.xml", rockXml},
                                                        {folder + "moss.vgrasm", moss},
                                                        {folder + "moss.xml", mossXml}}));
        ASSERT_TRUE(writeFile(archivePath, buffer.data()));
    }

    // data points at the byte arrays above. It gives the expected content and also serves as the
    // key that tells one entry from another.
    struct Expected {
        const char* url;
        const QByteArray* data;
        const char* asmuid;
    };
    const Tev::VGRDataControl::VGRASMImporter assemblyImporter;
    const Tev::VGRDataControl::VGRARImporter archiveImporter;
    // The rows refer to the importers and to rock and moss without copying them, so all of these
    // must be declared first and outlive the table.
    const struct {
        const char* name;
        const Tev::VGRDataControl::ISorbexDataImporter& importer;
        QString path;
        std::vector<Expected> graphs;
    } cases[] = {
        {"assembly", assemblyImporter, assemblyPath,
         {{"pkg:///stone/rock", &rock, "11"}, {"pkg:///stone/pebble", &rock, "11"}}},
        {"archive", archiveImporter, archivePath,
         {{"pkg:///stone/rock", &rock, "11"}, {"pkg:///stone/pebble", &rock, "11"}, {"pkg:///moss", &moss, "12"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // root owns the package and everything found in it below, so it has to live until the end
        // of this pass.
        std::unique_ptr<Tev::Data::BaseObject> root = importFile(c.importer, c.path);
        auto* package = dynamic_cast<Content::Package*>(root.get());
        ASSERT_TRUE(package);
        // The lookups by url below would not notice a surplus graph; the count does, with two
        // graphs for the assembly and three for the archive.
        EXPECT_EQ(Tev::VGRDataControl::collectGraphs(Tev::VGRDataControl::ContainerBox(package), -1).size(),
                  int(c.graphs.size()));
        // Starts empty for each case, because each import builds its own records.
        std::map<const QByteArray*, const CookedAssemblyRecord*> recordOf;
        for (const Expected& expected : c.graphs) {
            SCOPED_TRACE(expected.url);
            Content::Graph* graph = graphAt(*package, QString::fromLatin1(expected.url));
            ASSERT_TRUE(graph);
            const std::vector<CompiledGraphListener*> listeners = compiledListenersOf(*graph);
            ASSERT_EQ(listeners.size(), 1u);
            EXPECT_EQ(CompiledGraphListener::find(*graph), listeners.front());
            const std::shared_ptr<CookedAssemblyRecord>& record = listeners.front()->assembly();
            ASSERT_TRUE(record);
            EXPECT_EQ(record->data, *expected.data);
            EXPECT_EQ(record->description.documentElement().attribute(QStringLiteral("asmuid")),
                      QLatin1String(expected.asmuid));
            // The graphs of one entry share its record; other entries have their own.
            auto known = recordOf.emplace(expected.data, record.get()).first;
            // emplace keeps the record stored first. For rock this compares the record with
            // itself; for pebble it compares with the one stored for rock.
            EXPECT_EQ(known->second, record.get());
            // Has something to compare once a second entry turns up: in the archive case, moss is
            // held against the record of rock.
            for (const auto& other : recordOf) {
                if (other.first != expected.data) {
                    EXPECT_NE(other.second, record.get());
                }
            }

            // The controller must report the compiled graph that the listener holds and refuse
            // editing at the same time.
            CompGraphController* controller = CompGraphController::fromGraph(*graph);
            ASSERT_TRUE(controller);
            EXPECT_TRUE(controller->hasCompiledGraph());
            EXPECT_FALSE(controller->isEditable());
        }
    }
}

} // namespace
