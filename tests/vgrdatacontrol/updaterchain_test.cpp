// The de-updated series of one sample package under
// tests/data/vgrdatacontrol/updaterchain: the file "chain_<version>.vgr" is
// the package as a file of that updater version holds it, written by hand
// from the next one by undoing one updater's change. Each registered format
// updater must turn the file before it into its own file, and every file of
// the series must read as the current one.
#include "BinaryOptionBlobs.h"
#include "support/TestSupport.h"
#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Package.h"
#include "vgrdata/content/Resource.h"
#include "vgrdata/content/ResourceScene.h"
#include "vgrdata/content/Tree.h"
#include "vgrdatacontrol/FormatUpdaterBase.h"
#include "vgrdatacontrol/Identifiers.h"
#include "vgrdatacontrol/PackageReader.h"
#include "vgrdatacontrol/PackageXmlUtils.h"
#include "vgrdatacontrol/VGRImporter.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QMap>
#include <QDomDocument>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace Tev::VGRDataControl;
using Tev::Core::Report;
using Tev::Core::Extensions::IDataFormatUpdater;
using Tev::VGRData::Content::CompNode;
using Tev::VGRData::Content::Graph;
using Tev::VGRData::Content::Package;
using ReportSPtr = QSharedPointer<Report>;

namespace {

// Every version of the series, oldest first. Older files are added at the
// front as the updaters below 1.1.0.20173 come. The file at 1.1.0.20172
// differs from the next one only by the binary baking options that the
// package updater 1.1.0.20173 turns into readable ones after the import.
const QList<unsigned int>& seriesVersions()
{
    static const QList<unsigned int> versions{20172,  20173,  20174,  20175,  20176,  20177,  20178,
                                              20179,  201710, 201801, 201802, 201803, 201804, 201805,
                                              201806, 201901, 201902, 201903, 201904};
    return versions;
}

// The binary baking leaf that the format updaters carry into the settings
// tree, for the package updater to read after the import.
const QString& bakingSceneLeaf()
{
    static const QString name = QStringLiteral("BakingSceneResourceOptions");
    return name;
}

// The binary option values of the oldest files, from the generator.
QByteArray chainExportState()
{
    const QVariantMap output{{QStringLiteral("identifier"), QStringLiteral("basecolor")},
                             {QStringLiteral("isEnabled"), true}};
    return Tev::Test::exportDialogStateBlob(2, QStringLiteral("C:/out"), QStringLiteral("$(graph)_$(identifier)"), 8,
                                            {{QStringLiteral("autoExport"), false},
                                             {QStringLiteral("outputs"), QVariantList{output}}});
}

QByteArray chainPsdExporter()
{
    const QVariantMap layer{
        {QStringLiteral("name"), QStringLiteral("base")},
        {QStringLiteral("data"),
         QVariantMap{{QStringLiteral("version"), 1},
                     {QStringLiteral("imgData"), QVariantMap{{QStringLiteral("graphRelativeDataUrl"), QStringLiteral("base.png")}}}}}};
    const QVariantMap stack{
        {QStringLiteral("version"), 1},
        {QStringLiteral("layerCount"), 1},
        {QStringLiteral("compositePreview"),
         QVariantMap{{QStringLiteral("preview"), Tev::Test::pixmapValue(Tev::Test::sampleImage())}}},
        {QStringLiteral("layer_0"), layer}};
    return Tev::Test::psdExporterBlob({{QStringLiteral("version"), 1},
                                       {QStringLiteral("fileName"), QUrl(QStringLiteral("file:///exports/chain.psd"))},
                                       {QStringLiteral("layerStack"), stack}});
}

QByteArray chainScene()
{
    return Tev::Test::sceneBlob({{QStringLiteral("upAxis"), QStringLiteral("y")}, {QStringLiteral("unit"), QStringLiteral("cm")}});
}

QByteArray chainBakingSceneOptions()
{
    QVariantMap converter = Tev::Test::converterMap(
        QStringLiteral("Normal Map from Mesh [1]"), "BakerMeshConverterGLMapBakerManager.NormalFromDetail",
        {{QStringLiteral("AbstractMapBaker.OutputSize"), 6},
         {QStringLiteral("HiPolyMesh"), QStringList{QStringLiteral("pkg://chair_high")}},
         {QStringLiteral("MaxHeight"), 2.5}});
    converter.insert(QStringLiteral("resourceFilePath"), QStringLiteral("c:/out"));
    converter.insert(QStringLiteral("resourceName"), QStringLiteral("$(mesh)_normal"));
    converter.insert(QStringLiteral("isSelected"), true);
    return Tev::Test::bakingSceneOptionsBlob(
        {{QStringLiteral("version"), 1}, {QStringLiteral("converters"), QVariantList{converter}}});
}

QString versionName(unsigned int build)
{
    return QStringLiteral("1.1.0.%1").arg(build);
}

QString seriesPath(unsigned int build)
{
    return Tev::Test::dataPath(QStringLiteral("vgrdatacontrol/updaterchain/chain_%1.vgr").arg(versionName(build)));
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "cannot read " << path.toStdString();
    return file.readAll();
}

QDomDocument parse(const QByteArray& bytes)
{
    QDomDocument document;
    QString message;
    int line = 0;
    if (!document.setContent(bytes, &message, &line))
        ADD_FAILURE() << "unreadable document: " << message.toStdString() << " at line " << line;
    return document;
}

// The stamps are the reader's business, not the format updaters'.
QString withoutStamps(QDomDocument document)
{
    QDomElement package = PackageXmlUtils(&document).packageElement();
    for (const char* tag : {"formatVersion", "updaterVersion"}) {
        QDomElement stamp = package.firstChildElement(QString::fromLatin1(tag));
        PackageXmlUtils::setValue(stamp, QStringLiteral("-"));
    }
    return document.toString(1);
}

// New uids come from the clock; this names every uid by the order in which
// the document first defines it, and rewrites each value that names one.
QString withNumberedUids(QDomDocument document)
{
    QHash<QString, QString> names;
    QList<QDomElement> all;
    std::function<void(const QDomElement&)> collect = [&](const QDomElement& parent) {
        for (QDomElement child = parent.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
            all.append(child);
            if (child.tagName() == QLatin1String("uid") && !names.contains(PackageXmlUtils::value(child)))
                names.insert(PackageXmlUtils::value(child), QStringLiteral("#%1").arg(names.size()));
            collect(child);
        }
    };
    collect(document.documentElement());
    static const QSet<QString> references{QStringLiteral("uid"),    QStringLiteral("connRef"),
                                          QStringLiteral("connRefOutput"), QStringLiteral("data"),
                                          QStringLiteral("rootnode"), QStringLiteral("output")};
    for (QDomElement& element : all) {
        const QString value = PackageXmlUtils::value(element);
        if (references.contains(element.tagName()) && names.contains(value))
            PackageXmlUtils::setValue(element, names.value(value));
    }
    return withoutStamps(document);
}

QSharedPointer<IDataFormatUpdater> registeredFormatUpdater(InterfaceDB& database, unsigned int build)
{
    for (const auto& updater : database.componentList<IDataFormatUpdater>()->components()) {
        if (updater->updaterVersion() == Version{1, 1, 0, build})
            return updater;
    }
    return {};
}

// Pins the uid clock so that the uids a step draws are those of its file.
class PinnedUids {
public:
    explicit PinnedUids(unsigned int counter)
    {
        setUidClock([] { return std::int64_t(1000000); });
        setUidCounter(counter);
    }
    ~PinnedUids() { setUidClock({}); }
};

struct FormatStep {
    unsigned int updater;
    // The uids of its new nodes in its file are 1000000 plus this and on.
    unsigned int uidCounter;
};

std::ostream& operator<<(std::ostream& stream, const FormatStep& step)
{
    return stream << versionName(step.updater).toStdString();
}

class FormatStepTest : public ::testing::TestWithParam<FormatStep> {};

TEST_P(FormatStepTest, TurnsThePreviousFileIntoItsOwn)
{
    const FormatStep step = GetParam();
    const int index = seriesVersions().indexOf(step.updater);
    ASSERT_GT(index, 0);
    auto database = InterfaceDB::create();
    const auto updater = registeredFormatUpdater(*database, step.updater);
    ASSERT_TRUE(updater) << "not registered";
    VGRImporter importer;
    EXPECT_TRUE(updater->accepts(&importer));

    QByteArray bytes = readFile(seriesPath(seriesVersions().at(index - 1)));
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadWrite));
    ReportSPtr item = ReportSPtr::create(QStringLiteral("heading"), 0);
    {
        PinnedUids pinned(step.uidCounter);
        ASSERT_TRUE(updater->update(&buffer, item, nullptr));
    }
    EXPECT_LT(item->worstLevel(), 4);
    EXPECT_EQ(withoutStamps(parse(bytes)), withoutStamps(parse(readFile(seriesPath(step.updater)))));
}

INSTANTIATE_TEST_SUITE_P(UpdaterChain, FormatStepTest,
                         ::testing::Values(FormatStep{20174, 0}, FormatStep{20175, 0}, FormatStep{20176, 0},
                                           FormatStep{20177, 0}, FormatStep{20178, 0}, FormatStep{20179, 0},
                                           FormatStep{201710, 0}, FormatStep{201801, 0}, FormatStep{201802, 0},
                                           FormatStep{201803, 0}, FormatStep{201804, 0}, FormatStep{201805, 0}, FormatStep{201806, 0},
                                           FormatStep{201901, 0}, FormatStep{201902, 0}, FormatStep{201903, 100},
                                           FormatStep{201904, 200}));

class SeriesFileTest : public ::testing::TestWithParam<unsigned int> {};

// The reader's format pass gives the current file, new uids aside.
TEST_P(SeriesFileTest, FormatPassGivesTheCurrentFile)
{
    auto database = InterfaceDB::create();
    const auto importer = PackageReader::findImporter(database.get(), QUrl::fromLocalFile(seriesPath(GetParam())));
    ASSERT_TRUE(importer);
    const auto updaters =
        PackageReader::formatUpdaters(database.get(), importer, Version{1, 1, 0, GetParam()});
    QByteArray bytes = readFile(seriesPath(GetParam()));
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadWrite));
    ReportSPtr report = ReportSPtr::create();
    ASSERT_TRUE(PackageReader::applyFormatUpdaters(updaters, &buffer, report, nullptr)) << report->toText(2).toStdString();
    QDomDocument result = parse(bytes);
    if (GetParam() < 20173) {
        const QDomNodeList leaves = result.elementsByTagName(QStringLiteral("treestr"));
        QList<QDomElement> binary;
        for (int index = 0; index < leaves.size(); ++index) {
            if (childValue(leaves.at(index).toElement(), QStringLiteral("name")) == bakingSceneLeaf())
                binary.append(leaves.at(index).toElement());
        }
        ASSERT_EQ(binary.size(), 1);
        binary.first().parentNode().removeChild(binary.first());
    }
    EXPECT_EQ(withNumberedUids(result), withNumberedUids(parse(readFile(seriesPath(201904)))));
}

TEST_P(SeriesFileTest, ReadsAsTheCurrentFormatWithDotNodesWired)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("chain.vgr"));
    ASSERT_TRUE(QFile::copy(seriesPath(GetParam()), path));
    auto database = InterfaceDB::create();
    ReportSPtr report = ReportSPtr::create();
    std::unique_ptr<Package> package(
        PackageReader::read(database, QUrl::fromLocalFile(path), report, nullptr, {}, nullptr, nullptr, 0));
    ASSERT_TRUE(package) << report->toText(2).toStdString();
    EXPECT_LT(report->worstLevel(), 4) << report->toText(2).toStdString();
    EXPECT_EQ(package->formatVersion.value(), "1.1.0.201904");
    EXPECT_EQ(package->updaterVersion.value(), "1.1.0.201904");

    auto* graph = dynamic_cast<Graph*>(package->content.at(0));
    ASSERT_TRUE(graph);
    QHash<unsigned int, CompNode*> nodes;
    for (std::size_t index = 0; index < graph->compNodes.count(); ++index) {
        CompNode* node = graph->compNodes.elementAt(index);
        EXPECT_FALSE(nodes.contains(node->uid.value())) << node->uid.value();
        nodes.insert(node->uid.value(), node);
    }
    ASSERT_EQ(nodes.size(), 5);
    // blend <- Dot <- Dot <- uniform, the first Dot taking the uniform's output.
    CompNode* blend = nodes.value(1200);
    ASSERT_TRUE(blend);
    CompNode* second = nodes.value(blend->connections.elementAt(0)->connRef.value());
    ASSERT_TRUE(second);
    EXPECT_EQ(blend->connections.elementAt(0)->connRefOutput.value(), 0u);
    CompNode* first = nodes.value(second->connections.elementAt(0)->connRef.value());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->connections.elementAt(0)->connRef.value(), 1100u);
    EXPECT_EQ(first->connections.elementAt(0)->connRefOutput.value(), 1101u);
    EXPECT_NE(first->uid.value(), second->uid.value());
}

INSTANTIATE_TEST_SUITE_P(UpdaterChain, SeriesFileTest, ::testing::ValuesIn(seriesVersions().begin(), seriesVersions().end()),
                         [](const ::testing::TestParamInfo<unsigned int>& info) {
                             return "v" + std::to_string(info.param);
                         });

} // namespace

namespace {

// A cut-off old file stops at its first format updater: the parse error
// under that updater's heading, the failure at the top, no package.
TEST(UpdaterChain, MalformedOldFileReadsNothing)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("cut.vgr"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray whole = readFile(seriesPath(20176));
    file.write(whole.left(whole.size() / 2));
    file.close();

    auto database = InterfaceDB::create();
    ReportSPtr report = ReportSPtr::create();
    std::unique_ptr<Package> package(PackageReader::read(database, QUrl::fromLocalFile(path), report, nullptr, {},
                                                         nullptr, nullptr, PackageReader::NoBackup));
    EXPECT_FALSE(package);
    ASSERT_EQ(report->children().size(), 2) << report->toText(2).toStdString();
    const ReportSPtr heading = report->children().at(0);
    EXPECT_EQ(heading->text(), QStringLiteral("1.1.0.20177 : Simplify the XML representation of various values"));
    ASSERT_EQ(heading->children().size(), 1);
    EXPECT_EQ(heading->children().at(0)->level(), 4);
    EXPECT_TRUE(heading->children().at(0)->text().startsWith(QStringLiteral("Xml error (line=")));
    EXPECT_EQ(report->children().at(1)->text(),
              QStringLiteral("Failed to apply format updater \"Simplify the XML representation of various values\""));
    EXPECT_EQ(report->children().at(1)->level(), 4);
}

} // namespace

namespace {

// The binary values in the oldest files are the generator's, not typed in.
TEST(UpdaterChain, OldFilesHoldTheGeneratedBlobs)
{
    const struct {
        unsigned int build;
        const char* name;
        QByteArray blob;
    } rows[] = {
        {201802, "export/dialogState", chainExportState()},
        {20175, "psdExporter", chainPsdExporter()},
        {20174, "scene", chainScene()},
        {20172, "BakingSceneResourceOptions", chainBakingSceneOptions()},
    };
    for (const auto& row : rows) {
        const QDomDocument document = parse(readFile(seriesPath(row.build)));
        QString found;
        const QDomNodeList options = document.elementsByTagName(QStringLiteral("option"));
        for (int index = 0; index < options.size(); ++index) {
            const QDomElement option = options.at(index).toElement();
            if (option.firstChildElement(QStringLiteral("name")).attribute(QStringLiteral("v")) == QLatin1String(row.name))
                found = option.firstChildElement(QStringLiteral("value")).attribute(QStringLiteral("v"));
        }
        EXPECT_EQ(found, QString::fromLatin1(row.blob)) << row.name << " should hold " << row.blob.constData();
    }
}

} // namespace

namespace {

void collectTreeLeaves(const Tev::VGRData::Content::Tree& tree, const QString& prefix, QMap<QString, QString>& leaves)
{
    for (std::size_t index = 0; index < tree.count(); ++index) {
        const auto* node = tree.elementAt(index);
        const QString name = prefix + QString::fromStdString(node->name.value());
        if (const auto* list = dynamic_cast<const Tev::VGRData::Content::TreeList*>(node))
            collectTreeLeaves(list->tree, name + QLatin1Char('/'), leaves);
        else if (const auto* leaf = dynamic_cast<const Tev::VGRData::Content::TreeValueStr*>(node))
            leaves.insert(name, QString::fromStdString(leaf->value.value()));
    }
}

// The package step: the oldest file, read where only a QCoreApplication
// exists (the PSD preview pixmap included), runs 1.1.0.20173 after the
// format updaters and ends with every option readable, both versions current.
TEST(UpdaterChain, OldestFileReadsWithEveryOptionReadable)
{
    ASSERT_FALSE(QCoreApplication::instance()->inherits("QGuiApplication"));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("chain.vgr"));
    ASSERT_TRUE(QFile::copy(seriesPath(20172), path));
    auto database = InterfaceDB::create();
    ReportSPtr report = ReportSPtr::create();
    std::unique_ptr<Package> package(
        PackageReader::read(database, QUrl::fromLocalFile(path), report, nullptr, {}, nullptr, nullptr, 0));
    ASSERT_TRUE(package) << report->toText(2).toStdString();
    EXPECT_LT(report->worstLevel(), 4) << report->toText(2).toStdString();
    EXPECT_EQ(package->formatVersion.value(), "1.1.0.201904");
    EXPECT_EQ(package->updaterVersion.value(), "1.1.0.201904");
    EXPECT_TRUE(report->toText(2).contains(QStringLiteral("1.1.0.20173 : Update the bakers informations")));

    auto* graph = dynamic_cast<Graph*>(package->content.at(0));
    ASSERT_TRUE(graph);
    QMap<QString, QString> graphOptions;
    for (std::size_t index = 0; index < graph->options.count(); ++index) {
        const auto* option = graph->options.elementAt(index);
        graphOptions.insert(QString::fromStdString(option->name.value()), QString::fromStdString(option->value.value()));
    }
    EXPECT_EQ(graphOptions.value(QStringLiteral("export/fromGraph/outputs/basecolor")), QStringLiteral("true"));
    EXPECT_EQ(graphOptions.value(QStringLiteral("export/fromGraph/extension")), QStringLiteral("png"));
    EXPECT_EQ(graphOptions.value(QStringLiteral("psd/layerStack/layers/1/name")), QStringLiteral("base"));
    QByteArray preview;
    {
        QDataStream stream(&preview, QIODevice::WriteOnly);
        stream << Tev::Test::sampleImage();
    }
    EXPECT_EQ(graphOptions.value(QStringLiteral("psd/layerStack/compositePreview/preview")),
              QString::fromLatin1(preview.toBase64()));

    Tev::VGRData::Content::Resource* chair = nullptr;
    for (std::size_t index = 0; index < package->content.count(); ++index) {
        auto* resource = dynamic_cast<Tev::VGRData::Content::Resource*>(package->content.at(index));
        if (resource && resource->m_identifier.value() == "chair")
            chair = resource;
    }
    ASSERT_TRUE(chair);
    QMap<QString, QString> leaves;
    collectTreeLeaves(chair->tree, QString(), leaves);
    EXPECT_FALSE(leaves.contains(bakingSceneLeaf()));
    EXPECT_EQ(leaves.value(QStringLiteral("scene/upAxis")), QStringLiteral("y"));
    EXPECT_EQ(leaves.value(QStringLiteral("bakingresourcemeshesmodel/frontal")), QStringLiteral("2.500000"));
    EXPECT_EQ(leaves.value(QStringLiteral("bakingresourcemeshesmodel/meshes/1/mesh")), QStringLiteral("pkg:///chair_high"));
    EXPECT_EQ(leaves.value(QStringLiteral("bakingresourcedefaultvaluesmodel/outputSize/width")), QStringLiteral("11"));
    EXPECT_EQ(leaves.value(QStringLiteral("bakingresourcemodel/converters/1/identifier")),
              QStringLiteral("Normal Map from Mesh [1]"));
    EXPECT_EQ(leaves.value(QStringLiteral("bakingresourcemodel/converters/size")), QStringLiteral("1"));
}

} // namespace
