// The project importer, the version scan of the version readers and the
// interface database's views.
#include "support/TestSupport.h"
#include "vgrdata/content/Package.h"
#include "vgrdatacontrol/reading/InterfaceDB.h"
#include "vgrdatacontrol/reading/VGRImporter.h"
#include "vgrdatacontrol/reading/VersionReaders.h"
#include "vgrdatacontrol/packages/PackageTreeUtils.h"

#include <QBuffer>
#include <QFile>

#include <gtest/gtest.h>

using namespace Tev::VGRDataControl;

TEST(VGRImporter, AcceptsProjectAndAutosaveUrlsOnly)
{
    const struct {
        const char* url;
        bool accepted;
    } cases[] = {
        {"file:///p/wood.vgr", true},
        {"file:///p/WOOD.VGR", true},
        {"file:///p/wood.vgr.tevautosave", true},
        {"file:///p/wood.vgr.TEVAUTOSAVE", false},
        {"file:///p/wood.vgr?x=1", false},
        {"file:///p/wood.vgrar", false},
        {"file:///p/wood.txt", false},
    };
    VGRImporter importer;
    for (const auto& c : cases)
        EXPECT_EQ(importer.canImport(QUrl(QString::fromLatin1(c.url))), c.accepted) << c.url;
}

// The remote URL ends in .vgr too, so its null result comes from the scheme and not from the name.
// For a local path the caller gets ownership of a closed device; opening it, and finding out
// whether the path exists, is left to the caller.
TEST(VGRImporter, CreatesUnopenedFileDeviceForFileUrlsOnly)
{
    VGRImporter importer;
    EXPECT_EQ(importer.createDevice(QUrl(QStringLiteral("http://example.invalid/a.vgr"))), nullptr);
    std::unique_ptr<QIODevice> device(importer.createDevice(QUrl::fromLocalFile(QStringLiteral("/nowhere/a.vgr"))));
    // The cast gives null both for a missing device and for one of another type, so the assertion
    // below covers both before the pointer is used.
    auto* file = dynamic_cast<QFile*>(device.get());
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(file->isOpen());
    EXPECT_EQ(file->fileName(), QStringLiteral("/nowhere/a.vgr"));
}

TEST(VGRImporter, ImportsPackageOrReportsXmlError)
{
    VGRImporter importer;
    QFile good(Tev::Test::dataPath(QStringLiteral("vgrdatacontrol/two_graphs.vgr")));
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    auto report = QSharedPointer<Tev::Core::Report>::create();
    std::unique_ptr<Tev::Data::BaseObject> root(importer.import(&good, report, nullptr));
    auto* package = dynamic_cast<Tev::VGRData::Content::Package*>(root.get());
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(package->identifier.value(), "Wood Set");
    EXPECT_EQ(package->content.count(), 2u);
    EXPECT_TRUE(report->children().isEmpty());

    // Well-formed XML with a foreign root element, so the failure comes from the content and not
    // from broken syntax.
    QByteArray wrongRoot("<?xml version=\"1.0\"?><graph/>");
    QBuffer buffer(&wrongRoot);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    EXPECT_EQ(importer.import(&buffer, report, nullptr), nullptr);
    // The good import left this same report empty, so the single child is the entry of the failed
    // import.
    ASSERT_EQ(report->children().size(), 1);
    EXPECT_EQ(report->children()[0]->level(), 4);
    EXPECT_TRUE(report->children()[0]->text().startsWith(QStringLiteral("Xml read error :\n")))
        << report->children()[0]->text().toStdString();

    // A null report only silences the failure.
    QSharedPointer<Tev::Core::Report> none;
    // Goes back to the first byte so that the second import sees the same wrong root and not an
    // exhausted buffer.
    buffer.seek(0);
    EXPECT_EQ(importer.import(&buffer, none, nullptr), nullptr);
}

TEST(VersionScan, FindsFourPartValuesAcrossChunks)
{
    const struct {
        QByteArray text;
        bool found;
        Tev::Core::Extensions::Version expected;
    } cases[] = {
        {"<package><formatVersion v=\"1.1.0.201904\"/>", true, {1, 1, 0, 201904}},
        {"<package><formatVersion v=\"1.1.0\"/>", false, {9, 9, 9, 9}},
        {"<package><formatVersion v=\"1.1.0.x\"/>", false, {9, 9, 9, 9}},
        {"<package><identifier v=\"a\"/>", false, {9, 9, 9, 9}},
        {"", false, {9, 9, 9, 9}},
        // The tag starts in the first 150-byte chunk, its value ends in the second.
        {QByteArray(140, ' ') + "<formatVersion v=\"2.3.4.5\"/>", true, {2, 3, 4, 5}},
        {QByteArray(400, ' ') + "<formatVersion v=\"7.0.0.1\"/>", true, {7, 0, 0, 1}},
    };
    // In the case with 140 spaces the 14 characters of the search text fill offsets 140 to 153, so
    // the text itself is cut at 150 and the scan has to join two chunks to find it. With 400
    // spaces the tag lies wholly in the third chunk, offsets 300 to 449, after two chunks without
    // a hit.
    for (const auto& c : cases) {
        QByteArray bytes = c.text;
        QBuffer buffer(&bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        // Preset to a version that none of the found cases expects. A failed scan must leave its
        // output argument alone, even after reading some good parts as in 1.1.0.x.
        Tev::Core::Extensions::Version version{9, 9, 9, 9};
        EXPECT_EQ(readQuotedVersion(&buffer, QStringLiteral("<formatVersion"), version), c.found) << c.text.data();
        EXPECT_EQ(version, c.expected) << c.text.data();
    }
}

TEST(VersionReaders, ReadTheirOwnTagForProjectImporterOnly)
{
    QByteArray bytes("<package><formatVersion v=\"1.1.0.20\"/><updaterVersion v=\"1.1.0.30\"/></package>");
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    VGRImporter importer;
    VGRDataFormatVersionReader formatReader;
    VGRUpdaterVersionReader updaterReader;
    EXPECT_TRUE(formatReader.accepts(&importer));
    EXPECT_FALSE(formatReader.accepts(nullptr));
    Tev::Core::Extensions::Version version;
    ASSERT_TRUE(formatReader.readVersion(&buffer, version));
    EXPECT_EQ(version, (Tev::Core::Extensions::Version{1, 1, 0, 20}));
    // Rewinds so the second reader starts at the first byte, however far the first scan got.
    buffer.seek(0);
    ASSERT_TRUE(updaterReader.readVersion(&buffer, version));
    EXPECT_EQ(version, (Tev::Core::Extensions::Version{1, 1, 0, 30}));
}

// The view is declared outside the block so that it outlives the database. The counts are those
// right after create(), with nothing added by the test; a change to the default registrations
// changes them.
TEST(InterfaceDB, ListsRegisteredObjectsAndExpiresViewsWithTheDatabase)
{
    std::shared_ptr<Tev::Core::ComponentsTable::ComponentList<ISorbexDataImporter>> view;
    {
        std::unique_ptr<InterfaceDB> database = InterfaceDB::create();
        EXPECT_EQ(database->componentList<ISorbexDataImporter>()->components().size(), 3);
        EXPECT_EQ(database->componentList<Tev::Core::Extensions::IDataFormatVersionReader>()->components().size(), 3);
        EXPECT_EQ(database->componentList<Tev::Core::Extensions::IUpdaterVersionReader>()->components().size(), 1);
        view = database->componentList<ISorbexDataImporter>();
        ASSERT_EQ(view->components().size(), 3);
    }
    // The shared pointer keeps the view itself alive, but its list is empty once the database is
    // gone, so a holder of an old view finds no objects to call.
    EXPECT_TRUE(view->components().isEmpty());
}

// As text, 20179 would sort after 201710, because 9 follows 1 at the fifth character; as numbers
// it is the smaller one. 0xFFFFFFFF would be -1 if taken as signed and would then sort below 0.
// Equal versions are not less than each other, which keeps the order strict.
TEST(Versions, CompareAsUnsignedNumbersComponentByComponent)
{
    using V = Tev::Core::Extensions::Version;
    EXPECT_TRUE(versionLess(V{1, 1, 0, 20179}, V{1, 1, 0, 201710}));
    EXPECT_TRUE(versionLess(V{1, 1, 0, 201904}, V{3, 0, 0, 0}));
    EXPECT_FALSE(versionLess(V{2, 0, 0, 0}, V{1, 9, 9, 9}));
    EXPECT_FALSE(versionLess(V{1, 1, 0, 5}, V{1, 1, 0, 5}));
    EXPECT_TRUE(versionLess(V{0, 0, 0, 1}, V{0xFFFFFFFFu, 0, 0, 0}));
    EXPECT_EQ(versionText(V{1, 1, 0, 201904}), QStringLiteral("1.1.0.201904"));
    EXPECT_TRUE(isZeroVersion(V{}));
}
