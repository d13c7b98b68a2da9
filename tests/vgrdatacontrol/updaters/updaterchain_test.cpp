// The de-updated series of one sample package under
// tests/data/vgrdatacontrol/updaterchain: the file "chain_<version>.vgr" is
// the package as a file of that updater version holds it, written by hand
// from the next one by undoing one updater's change. Each registered format
// updater must turn the file before it into its own file, and every file of
// the series must read as the current one.
#include "BinaryOptionBlobs.h"
#include "FormatUpdaterHarness.h"
#include "archive/SevenZipWriter.h"
#include "support/TestSupport.h"
#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Package.h"
#include "vgrdata/content/PackageDocument.h"
#include "vgrdata/content/Resource.h"
#include "vgrdata/content/ResourceScene.h"
#include "vgrdata/content/Tree.h"
#include "vgrdatacontrol/updaters/format/FormatUpdaterBase.h"
#include "vgrdatacontrol/utilities/Identifiers.h"
#include "vgrdatacontrol/reading/PackageReader.h"
#include "vgrdatacontrol/updaters/PackageXmlUtils.h"
#include "vgrdatacontrol/reading/VGRImporter.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QMap>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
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

// Every version of the series, oldest first, from the oldest file the chain
// upgrades. The file of a package updater's version differs from the one
// before it by what that updater changes after the import (the file at
// 1.1.0.20172, for one, from the next one only by the binary baking options
// that the package updater 1.1.0.20173 turns into readable ones).
const QList<unsigned int>& seriesVersions()
{
    static const QList<unsigned int> versions{7049,   11000,  11231,  11517,  11829,  14365,  14547,  15151,
                                              15284,  15933,  17091,  17134,  19817,  20104,  20171,  20172,
                                              20173,  20174,  20175,  20176,  20177,  20178,  20179,  201710,
                                              201801, 201802, 201803, 201804, 201805, 201806, 201901, 201902,
                                              201903, 201904};
    return versions;
}

// Files whose format pass alone gives the current file: from there on only
// the package updater 1.1.0.20173 acts after the import.
QList<unsigned int> formatPassVersions()
{
    QList<unsigned int> versions;
    for (unsigned int build : seriesVersions()) {
        if (build >= 20172)
            versions.append(build);
    }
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
    static const QRegularExpression dependencyItem(QStringLiteral("dependency=(\\d+)"));
    for (QDomElement& element : all) {
        const QString value = PackageXmlUtils::value(element);
        if (references.contains(element.tagName()) && names.contains(value)) {
            PackageXmlUtils::setValue(element, names.value(value));
        } else if (const QRegularExpressionMatch match = dependencyItem.match(value);
                   match.hasMatch() && names.contains(match.captured(1))) {
            QString named = value;
            named.replace(match.capturedStart(1), match.capturedLength(1), names.value(match.captured(1)));
            PackageXmlUtils::setValue(element, named);
        }
    }
    return withoutStamps(document);
}

// A series file read from a copy through the whole chain, as a host opens
// it: it must come out current, with nothing worse than a warning.
struct ChainRead {
    QTemporaryDir folder;
    std::unique_ptr<InterfaceDB> database = InterfaceDB::create();
    ReportSPtr report = ReportSPtr::create();
    std::unique_ptr<Package> package;
};

void readThroughChain(unsigned int build, ChainRead& read)
{
    ASSERT_TRUE(read.folder.isValid());
    const QString path = read.folder.filePath(QStringLiteral("chain.vgr"));
    ASSERT_TRUE(QFile::copy(seriesPath(build), path));
    read.package.reset(PackageReader::read(read.database, QUrl::fromLocalFile(path), read.report, nullptr, {}, nullptr,
                                           nullptr, 0));
    ASSERT_TRUE(read.package) << read.report->toText(2).toStdString();
    EXPECT_LT(read.report->worstLevel(), 4) << read.report->toText(2).toStdString();
    EXPECT_EQ(read.package->formatVersion.value(), "1.1.0.201904");
    EXPECT_EQ(read.package->updaterVersion.value(), "1.1.0.201904");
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
    const auto updater = Tev::Test::formatUpdater(*database, step.updater);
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
                         ::testing::Values(FormatStep{11000, 50}, FormatStep{14547, 0}, FormatStep{15284, 0},
                                           FormatStep{17091, 0}, FormatStep{17134, 0}, FormatStep{19817, 0},
                                           FormatStep{20104, 0}, FormatStep{20174, 0}, FormatStep{20175, 0}, FormatStep{20176, 0},
                                           FormatStep{20177, 0}, FormatStep{20178, 0}, FormatStep{20179, 0},
                                           FormatStep{201710, 0}, FormatStep{201801, 0}, FormatStep{201802, 0},
                                           FormatStep{201803, 0}, FormatStep{201804, 0}, FormatStep{201805, 0}, FormatStep{201806, 0},
                                           FormatStep{201901, 0}, FormatStep{201902, 0}, FormatStep{201903, 100},
                                           FormatStep{201904, 200}));

class SeriesFileTest : public ::testing::TestWithParam<unsigned int> {};
class FormatPassTest : public ::testing::TestWithParam<unsigned int> {};

// The reader's format pass gives the current file, new uids aside.
TEST_P(FormatPassTest, FormatPassGivesTheCurrentFile)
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
    ChainRead read;
    ASSERT_NO_FATAL_FAILURE(readThroughChain(GetParam(), read));
    Package* package = read.package.get();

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

std::string versionTestName(const ::testing::TestParamInfo<unsigned int>& info)
{
    return "v" + std::to_string(info.param);
}

INSTANTIATE_TEST_SUITE_P(UpdaterChain, SeriesFileTest, ::testing::ValuesIn(seriesVersions().begin(), seriesVersions().end()),
                         versionTestName);
INSTANTIATE_TEST_SUITE_P(UpdaterChain, FormatPassTest, ::testing::ValuesIn(formatPassVersions()), versionTestName);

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

// An old file the screening reader cannot read (one control character in a
// comment) is refused by its first format updater, never handed to the DOM
// parser unscreened: deep nesting would overflow its stack and an entity
// declared behind the comment would expand without bound.
TEST(UpdaterChain, OldFilesTheScreenCannotReadAreRefusedUnparsed)
{
    QByteArray nested;
    for (int level = 0; level < 20000; ++level)
        nested += "<a>";
    QByteArray expansions = "<!DOCTYPE package [<!ENTITY a0 \"" + QByteArray(1000, 'x') + "\">";
    for (int level = 1; level < 6; ++level)
        expansions += QByteArray("<!ENTITY a") + QByteArray::number(level) + " \""
                      + QByteArray("&a").append(QByteArray::number(level - 1)).append(';').repeated(20) + "\">";
    expansions += "]>";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (unsigned int build : seriesVersions()) {
        if (build == 201904)
            continue; // the current format: no format updater reads it
        const QByteArray seed = readFile(seriesPath(build));
        const int headEnd = seed.indexOf("<fileUID");
        ASSERT_GT(headEnd, 0);
        const QByteArray head = seed.left(headEnd);
        const QByteArray declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        const QByteArray body = head.mid(declaration.size());
        const QList<QByteArray> files{head + "<!--\x1f-->" + nested,
                                      declaration + "<!--\x1f-->" + expansions + body + "<p>&a5;</p></package>"};
        for (int index = 0; index < files.size(); ++index) {
            SCOPED_TRACE(std::to_string(build) + (index == 0 ? " nested" : " entities"));
            const QString path = folder.filePath(QStringLiteral("hostile_%1_%2.vgr").arg(build).arg(index));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(files[index]);
            file.close();
            auto database = InterfaceDB::create();
            ReportSPtr report = ReportSPtr::create();
            std::unique_ptr<Package> package(PackageReader::read(database, QUrl::fromLocalFile(path), report, nullptr,
                                                                 {}, nullptr, nullptr, PackageReader::NoBackup));
            EXPECT_FALSE(package);
            EXPECT_EQ(report->worstLevel(), 4) << report->toText(2).toStdString();
        }
    }
}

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
    ChainRead read;
    ASSERT_NO_FATAL_FAILURE(readThroughChain(20172, read));
    Package* package = read.package.get();
    const ReportSPtr& report = read.report;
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

namespace {

// The cooked archive that the sample's dependency "materials.vgrar" names,
// written with our 7z writer: the graph "wood", labelled "Wood", in the
// folder "materials".
QByteArray materialsArchive()
{
    const QByteArray description =
        "<?xml version=\"1.0\"?><vgrdescription asmuid=\"502\"><graphs><graph pkgurl=\"pkg:///materials/wood\" "
        "label=\"Wood\"><inputs/><outputs/><vgrpresets/></graph></graphs></vgrdescription>";
    QByteArray assembly(28, '\0');
    memcpy(assembly.data(), "VGAM", 4);
    // The assembly's uid, little-endian, as the description names it.
    assembly[12] = static_cast<char>(502 & 0xFF);
    assembly[13] = static_cast<char>(502 >> 8);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const QString folder = QStringLiteral("assemblies/content/0000/");
    EXPECT_TRUE(Tev::Archive::writeSevenZipArchive(Tev::Archive::SevenZipWriteOptions{}, &buffer,
                                                   {{folder + "material.vgrasm", assembly},
                                                    {folder + "material.xml", description}}));
    return buffer.data();
}

// A folder with the two files beside the sample that its package updaters
// read: the archive and a package that nothing of the sample uses.
class SampleFolder {
public:
    SampleFolder()
    {
        EXPECT_TRUE(m_folder.isValid());
        EXPECT_TRUE(QFile::copy(Tev::Test::dataPath(QStringLiteral("vgrdatacontrol/updaterchain/unused.vgr")),
                                path(QStringLiteral("unused.vgr"))));
        QFile archive(path(QStringLiteral("materials.vgrar")));
        EXPECT_TRUE(archive.open(QIODevice::WriteOnly));
        archive.write(materialsArchive());
    }

    QString path(const QString& name) const { return m_folder.filePath(name); }

    QString copy(unsigned int build, const QString& name) const
    {
        EXPECT_TRUE(QFile::copy(seriesPath(build), path(name)));
        return path(name);
    }

private:
    QTemporaryDir m_folder;
};

std::unique_ptr<Package> readPackage(const QString& path, ReportSPtr& report, quint8 options)
{
    auto database = InterfaceDB::create();
    return std::unique_ptr<Package>(
        PackageReader::read(database, QUrl::fromLocalFile(path), report, nullptr, {}, nullptr, nullptr, options));
}

// The package as it was read, written back, fresh uids named by order.
// The readable baking options that the package updater 1.1.0.20173 writes
// for files older than it are left out: the current file, written after
// that updater, holds neither them nor the binary block they came from.
QString importedText(Package& package, bool withBakingOptions = true)
{
    QDomDocument document = parse(Tev::VGRData::Content::writePackageDocument(package));
    if (!withBakingOptions) {
        const QDomNodeList lists = document.elementsByTagName(QStringLiteral("treelist"));
        QList<QDomElement> baking;
        for (int index = 0; index < lists.size(); ++index) {
            const QDomElement list = lists.at(index).toElement();
            if (childValue(list, QStringLiteral("name")).startsWith(QLatin1String("bakingresource")))
                baking.append(list);
        }
        EXPECT_FALSE(baking.isEmpty());
        for (QDomElement& list : baking)
            list.parentNode().removeChild(list);
    }
    return withNumberedUids(document);
}

// Every file of the series reads, through every updater that it selects,
// as the current file reads.
TEST_P(SeriesFileTest, ImportsAsTheCurrentFile)
{
    const SampleFolder folder;
    ReportSPtr report = ReportSPtr::create();
    std::unique_ptr<Package> current =
        readPackage(folder.copy(201904, QStringLiteral("current.vgr")), report, PackageReader::NoBackup);
    ASSERT_TRUE(current) << report->toText(2).toStdString();
    report = ReportSPtr::create();
    std::unique_ptr<Package> old = readPackage(folder.copy(GetParam(), QStringLiteral("old.vgr")), report,
                                               PackageReader::NoBackup);
    ASSERT_TRUE(old) << report->toText(2).toStdString();
    EXPECT_LT(report->worstLevel(), 4) << report->toText(2).toStdString();
    EXPECT_EQ(importedText(*old, GetParam() >= 20173).toStdString(), importedText(*current).toStdString());
}

QStringList texts(const QList<ReportSPtr>& items)
{
    QStringList result;
    for (const ReportSPtr& item : items)
        result << item->text();
    return result;
}

ReportSPtr childWithText(const ReportSPtr& report, const QString& text)
{
    for (const ReportSPtr& child : report->children()) {
        if (child->text() == text)
            return child;
    }
    ADD_FAILURE() << "no item " << text.toStdString() << " in\n" << report->toText(2).toStdString();
    return ReportSPtr::create();
}

// The oldest file: every updater runs (the clean-up twice, silently), one
// heading per updater that is not silent with the package updaters' items of
// both passes under it, and the backup notice last.
TEST(UpdaterChain, OldestFileRunsEveryUpdaterAndReportsIt)
{
    const SampleFolder folder;
    const QString path = folder.copy(7049, QStringLiteral("old.vgr"));
    auto database = InterfaceDB::create();
    QList<unsigned int> packageBuilds;
    for (const auto& updater : PackageReader::packageUpdaters(database.get(), Version{1, 1, 0, 7049}))
        packageBuilds << updater->updaterVersion().fourth;
    EXPECT_EQ(packageBuilds, (QList<unsigned int>{11231, 11517, 11829, 14365, 15151, 15933, 20171, 20172, 20173}));

    ReportSPtr report = ReportSPtr::create();
    std::unique_ptr<Package> package = readPackage(path, report, 0);
    ASSERT_TRUE(package) << report->toText(2).toStdString();
    EXPECT_LT(report->worstLevel(), 4) << report->toText(2).toStdString();
    EXPECT_EQ(package->formatVersion.value(), "1.1.0.201904");
    EXPECT_EQ(package->updaterVersion.value(), "1.1.0.201904");
    QStringList dependencies;
    for (std::size_t index = 0; index < package->dependencies.count(); ++index)
        dependencies << QString::fromStdString(package->dependencies.elementAt(index)->filename.value());
    // The unused one is gone; file names read as absolute paths.
    EXPECT_EQ(dependencies, (QStringList{"vgr://materials/pbr/classic_brown_concrete.vgr",
                                         QFileInfo(folder.path(QStringLiteral("materials.vgrar"))).absoluteFilePath(),
                                         "vgr://alveolus.vgr"}));

    QStringList headings = texts(report->children());
    const QString backup = headings.takeLast();
    const QString backupPath = folder.path(QStringLiteral(".autosave/old_1_1_0_7049.vgr"));
    EXPECT_EQ(backup, QStringLiteral("Backup file generation done (\"%1\")").arg(QFileInfo(backupPath).absoluteFilePath()));
    EXPECT_EQ(report->children().last()->level(), 1);
    EXPECT_TRUE(QFileInfo::exists(backupPath));
    EXPECT_EQ(headings.mid(0, 3), (QStringList{"1.1.0.11000 : Library packages", "1.1.0.19817 : Format version step",
                                               "1.1.0.20104 : Font Data XML compatibility"}));
    const QStringList packageHeadings{"1.1.0.11231 : Archive graph references", "1.1.0.11829 : Unique content uids",
                                      "1.1.0.15151 : Engine V4",
                                      "1.1.0.20171 : Fix angle-brackets double-escaping in VGR files",
                                      "1.1.0.20172 : Remove unneeded data in curve nodes",
                                      "1.1.0.20173 : Update the bakers informations"};
    EXPECT_EQ(headings.mid(headings.size() - packageHeadings.size()), packageHeadings);
    EXPECT_EQ(headings.size(), QSet<QString>(headings.begin(), headings.end()).size()) << "one heading each";
    for (const QString& heading : headings) {
        for (const char* silent : {"1.1.0.11517", "1.1.0.14365", "1.1.0.14547", "1.1.0.15284", "1.1.0.15933",
                                   "1.1.0.17091", "1.1.0.17134"})
            EXPECT_FALSE(heading.startsWith(QLatin1String(silent))) << heading.toStdString();
    }

    const ReportSPtr library = childWithText(report, QStringLiteral("1.1.0.11000 : Library packages"));
    const QStringList libraryItems = texts(library->children());
    ASSERT_EQ(libraryItems.size(), 2);
    EXPECT_EQ(libraryItems.at(0), QStringLiteral("Remove deprecated dependency: \"vgr://baseelements.vgr\""));
    EXPECT_EQ(libraryItems.at(1), QStringLiteral("Create new dependency: \"vgr://alveolus.vgr\""));
    ASSERT_EQ(library->children().at(1)->children().size(), 1);
    EXPECT_TRUE(library->children().at(1)->children().at(0)->text().startsWith(
        QStringLiteral("Change instance path from \"pkg://Base_Elements/Patterns/Alveolus?dependency=7\" to "
                       "\"pkg://alveolus?dependency=")));
    EXPECT_EQ(texts(childWithText(report, QStringLiteral("1.1.0.15151 : Engine V4"))->children()),
              (QStringList{"Blend Node modified: 2", "FXMaps Quadrant modified: 1", "Function Samplers modified: 1"}));
    EXPECT_EQ(texts(childWithText(report, QStringLiteral("1.1.0.20172 : Remove unneeded data in curve nodes"))
                        ->children()),
              QStringList{"2 keys changed in 1 curves in 1 nodes"});
    const QStringList archiveItems =
        texts(childWithText(report, QStringLiteral("1.1.0.11231 : Archive graph references"))->children());
    EXPECT_TRUE(archiveItems.contains(
        QStringLiteral("[1] pkg:///materials/Wood?dependency=502 -> pkg:///materials/wood?dependency=502")))
        << archiveItems.join(QLatin1Char('\n')).toStdString();
    const QStringList uidItems = texts(childWithText(report, QStringLiteral("1.1.0.11829 : Unique content uids"))->children());
    ASSERT_EQ(uidItems.size(), 1);
    EXPECT_TRUE(uidItems.first().startsWith(QStringLiteral("Generate new uid for item 'library_use': ")));

    // One build older than the chain reaches is refused before any updater.
    QByteArray older = readFile(path);
    older.replace("v=\"1.1.0.7049\"", "v=\"1.1.0.7048\"");
    const QString olderPath = folder.path(QStringLiteral("older.vgr"));
    QFile olderFile(olderPath);
    ASSERT_TRUE(olderFile.open(QIODevice::WriteOnly));
    olderFile.write(older);
    olderFile.close();
    report = ReportSPtr::create();
    EXPECT_FALSE(readPackage(olderPath, report, 0));
    EXPECT_EQ(texts(report->children()),
              QStringList{"Cannot open package: the format is too old, and is not supported anymore"});
    EXPECT_FALSE(QFileInfo::exists(folder.path(QStringLiteral(".autosave/older_1_1_0_7048.vgr"))));
}

} // namespace
