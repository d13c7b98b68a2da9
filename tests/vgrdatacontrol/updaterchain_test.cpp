// The de-updated series of one sample package under
// tests/data/vgrdatacontrol/updaterchain: the file "chain_<version>.vgr" is
// the package as a file of that updater version holds it, written by hand
// from the next one by undoing one updater's change. Each registered format
// updater must turn the file before it into its own file, and every file of
// the series must read as the current one.
#include "support/TestSupport.h"
#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Package.h"
#include "vgrdatacontrol/Identifiers.h"
#include "vgrdatacontrol/PackageReader.h"
#include "vgrdatacontrol/PackageXmlUtils.h"
#include "vgrdatacontrol/VGRImporter.h"

#include <QBuffer>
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
// front as the updaters below 1.1.0.20177 come; a file at 1.1.0.201802 still
// lacks the change of 1.1.0.201803 until that updater is registered.
const QList<unsigned int>& seriesVersions()
{
    static const QList<unsigned int> versions{20176,  20177,  20178,  20179,  201710, 201801, 201802, 201803,
                                              201804, 201805, 201806, 201901, 201902, 201903, 201904};
    return versions;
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
                         ::testing::Values(FormatStep{20177, 0}, FormatStep{20178, 0}, FormatStep{20179, 0},
                                           FormatStep{201710, 0}, FormatStep{201801, 0}, FormatStep{201802, 0},
                                           FormatStep{201804, 0}, FormatStep{201805, 0}, FormatStep{201806, 0},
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
    EXPECT_EQ(withNumberedUids(parse(bytes)), withNumberedUids(parse(readFile(seriesPath(201904)))));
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
