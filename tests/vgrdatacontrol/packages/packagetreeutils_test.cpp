// The package tree walks, file-path attributes, the version scan on real
// project files and the raw writers.
#include "FileSizeLimit.h"
#include "support/TestSupport.h"
#include "vgrdata/content/Package.h"
#include "vgrdata/content/PackageDocument.h"
#include "vgrdata/content/Resource.h"
#include "vgrdatacontrol/packages/PackageTreeUtils.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Tev::VGRDataControl;
using Tev::Data::BaseObject;
using Tev::VGRData::Content::Package;

namespace {

// The read error is not passed on, so callers assert that the result is not null before they use
// it.
std::unique_ptr<Package> readFixture(const QString& name)
{
    QFile file(Tev::Test::dataPath(QStringLiteral("vgrdatacontrol/") + name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    Tev::VGRData::Content::PackageReadError error;
    return Tev::VGRData::Content::readPackageDocument(file.readAll(), error);
}

// The visitor accepts each object, so the walk runs to its end and the result is the complete
// visiting order. The order is a plain int so that a test can also pass a value that is neither
// PreOrder nor PostOrder.
std::vector<BaseObject*> allObjects(BaseObject* root, int order)
{
    std::vector<BaseObject*> visited;
    visitObjectTree(
        root,
        [&visited](BaseObject* object) {
            visited.push_back(object);
            return true;
        },
        order);
    return visited;
}

// Stands in for a real path converter: it refuses empty values and names beginning with "?", and
// puts "/base/" in front of the others. On refusal the output is left untouched.
class PrefixConverter : public Tev::Core::IXmlValueConverter {
public:
    bool convert(const QString& value, QString& output) const override
    {
        // Counted before the refusal, so the tests can see that a value was offered even when it
        // was not converted.
        ++calls;
        if (value.isEmpty() || value.startsWith(QLatin1Char('?')))
            return false;
        output = QStringLiteral("/base/") + value;
        return true;
    }
    // Mutable because convert is const in the interface.
    mutable int calls = 0;
};

} // namespace

TEST(VisitObjectTree, VisitsInPreAndPostOrderAndStopsOnRefusal)
{
    const std::unique_ptr<Package> package = readFixture(QStringLiteral("stone_base.vgr"));
    ASSERT_TRUE(package);
    const std::vector<BaseObject*> pre = allObjects(package.get(), PreOrder);
    const std::vector<BaseObject*> post = allObjects(package.get(), PostOrder);
    // Makes sure the fixture has enough objects for the order checks to mean something, and that
    // index 3 exists further down.
    ASSERT_GT(pre.size(), 20u);
    EXPECT_EQ(pre.size(), post.size());
    EXPECT_EQ(pre.front(), package.get());
    EXPECT_EQ(post.back(), package.get());
    // Every object is finished before its parent in post-order.
    for (std::size_t index = 0; index < post.size(); ++index) {
        // Goes up the whole chain of parents and not just one level; each of them must stand later
        // in the list than the object itself.
        for (BaseObject* parent = post[index]->parent(); parent; parent = parent->parent()) {
            const auto at = std::find(post.begin(), post.end(), parent);
            ASSERT_NE(at, post.end());
            EXPECT_GT(std::size_t(at - post.begin()), index);
        }
    }
    // An order the walk does not know visits nothing; it does not fall back to one of the two real
    // ones.
    EXPECT_TRUE(allObjects(package.get(), 7).empty());

    int calls = 0;
    const auto refuseRoot = [&](BaseObject* object) {
        ++calls;
        return object != package.get();
    };
    // Pre-order asks the root first, so its refusal ends the walk after one call. In post-order
    // the root comes last, so the same refusal is heard only after the rest has been visited.
    EXPECT_FALSE(visitObjectTree(package.get(), refuseRoot, PreOrder));
    EXPECT_EQ(calls, 1);
    calls = 0;
    EXPECT_FALSE(visitObjectTree(package.get(), refuseRoot, PostOrder));
    EXPECT_EQ(std::size_t(calls), post.size());

    // Refusing one leaf in post-order: later siblings and ancestors are skipped.
    BaseObject* leaf = post[3];
    std::vector<BaseObject*> seen;
    EXPECT_FALSE(visitObjectTree(
        package.get(),
        [&](BaseObject* object) {
            seen.push_back(object);
            return object != leaf;
        },
        PostOrder));
    // The refused object is itself visited, so stopping at index 3 gives the first four objects, 0
    // to 3.
    EXPECT_EQ(seen, std::vector<BaseObject*>(post.begin(), post.begin() + 4));
}

TEST(FilePathAttributes, CollectsAndRewritesFileNamesAndPaths)
{
    const std::unique_ptr<Package> package = readFixture(QStringLiteral("stone_layered.vgr"));
    const std::unique_ptr<Package> base = readFixture(QStringLiteral("stone_base.vgr"));
    ASSERT_TRUE(package && base);
    std::vector<Tev::Data::Attribute<std::string>*> attributes;
    // The collector appends, so both calls fill one vector and the objects of the base come first.
    // The pointers lead into the two packages, which must therefore outlive the vector's use.
    collectFilePathAttributes(base.get(), attributes);
    collectFilePathAttributes(package.get(), attributes);
    std::vector<std::string> values;
    for (auto* attribute : attributes)
        values.push_back(attribute->value());
    // Dependency file names and resource paths, in document order; the
    // instance's package URL is not a file path.
    EXPECT_EQ(values, (std::vector<std::string>{"?himself", "textures/rock.png", "stone_base.vgr"}));

    PrefixConverter converter;
    // With nothing to rewrite the result is true and the converter is not called.
    EXPECT_TRUE(rewriteFilePathAttributes({}, converter));
    EXPECT_EQ(converter.calls, 0);
    // "?himself" is offered, refused and kept as it was. A refusal by the converter is no failure
    // of the whole, so the result is still true with three calls.
    EXPECT_TRUE(rewriteFilePathAttributes(attributes, converter));
    EXPECT_EQ(converter.calls, 3);
    values.clear();
    for (auto* attribute : attributes)
        values.push_back(attribute->value());
    EXPECT_EQ(values, (std::vector<std::string>{"?himself", "/base/textures/rock.png", "/base/stone_base.vgr"}));
}

TEST(ReadQuotedVersion, ReadsBothVersionsFromRealFiles)
{
    struct Case {
        const char* file;
        Version format;
        Version updater;
    };
    const Case cases[] = {
        {"stone_base.vgr", {1, 1, 0, 201904}, {1, 1, 0, 201812}},
        {"stone_layered.vgr", {1, 1, 0, 201904}, {1, 1, 0, 201904}},
    };
    for (const Case& c : cases) {
        QFile file(Tev::Test::dataPath(QStringLiteral("vgrdatacontrol/") + QLatin1String(c.file)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        Version format;
        EXPECT_TRUE(readQuotedVersion(&file, QStringLiteral("<formatVersion"), format));
        EXPECT_EQ(format, c.format) << c.file;
        // The scan moves the position of the device, so the second search has to start again from
        // the beginning.
        ASSERT_TRUE(file.seek(0));
        Version updater;
        EXPECT_TRUE(readQuotedVersion(&file, QStringLiteral("<updaterVersion"), updater));
        EXPECT_EQ(updater, c.updater) << c.file;
        EXPECT_LT(file.pos(), file.size()); // stops near the start
    }
}

TEST(ReadQuotedVersion, FindsTagsAcrossReadsAndRefusesShortVersions)
{
    struct Case {
        QByteArray text;
        bool found;
    };
    const QByteArray padding(140, ' ');
    // The cases shift the tag so that it or its value falls across the limits of the blocks in
    // which the text is read. The others lack the fourth number, the tag, or any text at all.
    const Case cases[] = {
        {padding + "<formatVersion v=\"1.2.3.4\"/>", true},  // tag at bytes 140 to 154
        {QByteArray(147, ' ') + "<formatVersion v=\"1.2.3.4\"/>", true}, // value in the next read
        {padding + "<formatVersion v=\"1.2.3\"/>", false},
        {"<package/>", false},
        {QByteArray(), false},
    };
    for (const Case& c : cases) {
        QBuffer buffer;
        buffer.setData(c.text);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        // Filled with values that no case contains, so the last check can prove that a failed
        // search leaves the caller's version alone.
        Version version{9, 9, 9, 9};
        EXPECT_EQ(readQuotedVersion(&buffer, QStringLiteral("<formatVersion"), version), c.found);
        EXPECT_EQ(version, c.found ? (Version{1, 2, 3, 4}) : (Version{9, 9, 9, 9}));
    }
}

TEST(RawWriters, ReplaceDevicesAndWriteFiles)
{
    QBuffer buffer;
    buffer.setData("old content");
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    // The buffer was opened for reading only, yet its content is replaced. Afterwards it can be
    // read from the start, which gives "new" and nothing of the longer old text.
    EXPECT_TRUE(replaceDeviceContent(&buffer, "new"));
    EXPECT_TRUE(buffer.isReadable());
    EXPECT_EQ(buffer.readAll(), QByteArray("new"));
    // Empty content is reported as false, but the old bytes are gone all the same; callers must
    // not take false to mean that the device is unchanged.
    EXPECT_FALSE(replaceDeviceContent(&buffer, QByteArray()));
    EXPECT_TRUE(buffer.data().isEmpty());

    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("out.vgr"));
    EXPECT_TRUE(writeBytesToFile(path, "<package/>"));
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("<package/>"));

    // QBuffer does not accept new data while it is open, so it has to be closed first.
    buffer.close();
    buffer.setData("copied bytes");
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    // Moves off the start on purpose. A copy from the current position would yield only "ed
    // bytes"; the whole text is expected, and the position ends at 0, not back at 4.
    buffer.seek(4);
    const QString copy = QDir(dir.path()).filePath(QStringLiteral("copy.vgr"));
    EXPECT_TRUE(copyDeviceToFile(copy, &buffer));
    EXPECT_EQ(buffer.pos(), 0);
    QFile copied(copy);
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), QByteArray("copied bytes"));

    // A file that cannot be written is reported, and nothing is left there.
    const QString missingFolder = QDir(dir.path()).filePath(QStringLiteral("none/out.vgr"));
    // The missing folder "none" is not created here, unlike in savePackage, which makes the folder
    // itself.
    EXPECT_FALSE(writeBytesToFile(missingFolder, "x"));
    EXPECT_FALSE(QFile::exists(missingFolder));

    // A write cut short (here by the file size limit) is reported, and the
    // previous file stays whole.
    bool cut = true;
    {
        // Four bytes are too few for the new text, so the write breaks off. The limit ends with
        // the block, before the file is read again.
        const Tev::Test::FileSizeLimit limit(4);
        cut = writeBytesToFile(path, "<package>longer</package>");
    }
    EXPECT_FALSE(cut);
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The bytes of the first write are all there, so the new content cannot have been written
    // straight over the old.
    EXPECT_EQ(kept.readAll(), QByteArray("<package/>"));
}
