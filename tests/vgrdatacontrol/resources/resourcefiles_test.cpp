// The resources folder beside a package file, free names for copies, the
// clash with a file standing where the folder belongs, copies for packages
// without a file, and the small file and data utilities.
#include "PackagesHarness.h"

#include "vgrdatacontrol/resources/ResourceFiles.h"

#include <QFile>
#include <QTemporaryDir>

using namespace Tev::VGRDataControl;

namespace {

// Returns the path so that a call can stand in the declaration of the name it fills. WriteOnly
// truncates, so a second call on the same path replaces the bytes. The file closes when the
// function returns, so the caller reads complete content. EXPECT is used because a fatal assertion
// needs a function returning void.
QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

class ResourceFilesTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    QTemporaryDir dir;
};

TEST_F(ResourceFilesTest, FolderNamesFollowThePackageFile)
{
    // The replaced text is the last ".vgr" in the name: "a.vgr.vgr" loses one of its two, and
    // "x.vgrlib" shows that the text need not end the name. Without it, ".resources" is appended.
    // No package file is written here, so the rule works on names alone.
    const struct {
        const char* package;
        const char* folder;
    } cases[] = {{"rock.vgr", "rock.resources"}, {"a.vgr.vgr", "a.vgr.resources"}, {"plain", "plain.resources"},
                 {"x.vgrlib", "x.resourceslib"}};
    for (const auto& item : cases)
        EXPECT_EQ(resourcesDirPath(path(QString::fromLatin1(item.package))), path(QString::fromLatin1(item.folder)));
}

TEST_F(ResourceFilesTest, CopiesTakeFreeNamesAndOverwriteKeepsTheSelfCopy)
{
    const QString package = path(QStringLiteral("rock.vgr"));
    const QString source = writeFile(path(QStringLiteral("rock.png")), "png bytes");
    const QString folder = path(QStringLiteral("rock.resources"));
    // The first copy also has to create the folder, as nothing has made it yet. Without
    // overwriting, a taken name gets a counter in front, starting at 1.
    EXPECT_EQ(copyIntoResources(package, source, false), folder + QStringLiteral("/rock.png"));
    EXPECT_EQ(copyIntoResources(package, source, false), folder + QStringLiteral("/1-rock.png"));
    EXPECT_EQ(copyIntoResources(package, source, false), folder + QStringLiteral("/2-rock.png"));
    EXPECT_EQ(readWholeFile(folder + QStringLiteral("/2-rock.png")), QByteArray("png bytes"));

    // With overwriting, the plain name is used again although it is taken, and its bytes are
    // replaced.
    writeFile(source, "new bytes");
    EXPECT_EQ(copyIntoResources(package, source, true), folder + QStringLiteral("/rock.png"));
    EXPECT_EQ(readWholeFile(folder + QStringLiteral("/rock.png")), QByteArray("new bytes"));

    // Source and target are one file here. Removing the target before copying would destroy the
    // only bytes there are.
    const QString inside = folder + QStringLiteral("/1-rock.png");
    EXPECT_EQ(copyIntoResources(package, inside, true), inside);
    EXPECT_EQ(readWholeFile(inside), QByteArray("png bytes")) << "a copy onto itself keeps the file";
}

TEST_F(ResourceFilesTest, FileWhereTheFolderBelongsIsKept)
{
    // A regular file takes the very name the folder would need, so the folder cannot be created.
    const QString clash = writeFile(path(QStringLiteral("rock.resources")), "user data");
    const QString source = writeFile(path(QStringLiteral("rock.png")), "png");
    // The capture has to exist before the calls below, whose messages it collects.
    Tev::Test::ControlLogCapture log;
    EXPECT_FALSE(resourcesDir(path(QStringLiteral("rock.vgr"))));
    EXPECT_EQ(copyIntoResources(path(QStringLiteral("rock.vgr")), source, false), QString());
    EXPECT_EQ(readWholeFile(clash), QByteArray("user data"));
    // Fatal, because last() must not be called on an empty list.
    ASSERT_FALSE(log.messages.isEmpty());
    EXPECT_TRUE(log.messages.last().contains(clash));
}

TEST_F(ResourceFilesTest, CopiesWithoutPackageFileAreTemporary)
{
    const QString source = writeFile(path(QStringLiteral("font.ttf")), "font");
    // With no package path there is no folder to derive, so the copy lands outside the test
    // directory and lasts until removeTemporaryResources() is called.
    const QString copy = copyIntoResources(QString(), source, false);
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_FALSE(copy.startsWith(dir.path()));
    EXPECT_EQ(readWholeFile(copy), QByteArray("font"));
    removeTemporaryResources();
    EXPECT_FALSE(QFile::exists(copy));
}

TEST_F(ResourceFilesTest, ListedPackageEmbedsBesideItsFile)
{
    Tev::Test::PackagesHarness harness(false);
    // Both packages are copied before the load, which is expected to yield two entries.
    harness.copyFixture(QStringLiteral("deps_c.vgr"));
    const QString packagePath = harness.copyFixture(QStringLiteral("deps_b.vgr"));
    ASSERT_EQ(harness.loadWithDependencies(packagePath).size(), 2);
    auto* bricks = harness.manager->packageByFilePath(packagePath).get();
    const QString source = writeFile(path(QStringLiteral("b.svg")), "<svg/>");
    // The target folder is found through an object inside the package, not through a path. A null
    // object leads to no package and gives an empty string.
    EXPECT_EQ(embedResourceFile(bricks->content.at(0), source, false),
              resourcesDirPath(packagePath) + QStringLiteral("/b.svg"));
    EXPECT_EQ(embedResourceFile(Tev::Data::SecuredPtr<Tev::Data::BaseObject>(), source, false), QString());
}

TEST(FileUtilitiesTest, DataAndPaths)
{
    EXPECT_TRUE(compressData(QByteArray()).isEmpty());
    EXPECT_TRUE(uncompressData(QByteArray()).isEmpty());
    // A thousand equal bytes compress well, so the size comparison below is certain to be
    // meaningful.
    const QByteArray data(1000, 'z');
    const QByteArray packed = compressData(data);
    EXPECT_LT(packed.size(), data.size());
    EXPECT_EQ(uncompressData(packed), data);
    EXPECT_EQ(fromNativePath(QStringLiteral("/abs/x")), QStringLiteral("/abs/x"));
    EXPECT_EQ(fromNativePath(QStringLiteral("rel/x")), QStringLiteral("rel/x"));
    EXPECT_TRUE(readWholeFile(QStringLiteral("/nonexistent/file")).isEmpty());
    // The expected text has neither milliseconds nor a zone suffix.
    const QDateTime time(QDate(2020, 2, 3), QTime(4, 5, 6));
    EXPECT_EQ(timeText(time), QStringLiteral("2020-02-03T04:05:06"));
}

} // namespace
