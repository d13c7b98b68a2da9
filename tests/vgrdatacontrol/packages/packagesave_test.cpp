// Saving a package as a project file: the stored form of every path (relative
// to the package folder, through the deeper of nested aliases, or kept as it
// is), the read back of what was saved, and the failures that keep the old
// file and report false with one error line.
#include "FileSizeLimit.h"
#include "PackagesHarness.h"

#include "data/modifications/HistoryScratch.h"
#include "vgrdata/content/Package.h"
#include "vgrdata/content/Resource.h"
#include "vgrdatacontrol/utilities/ContentCreation.h"
#include "vgrdatacontrol/packages/PackageSave.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace Tev::VGRDataControl;
namespace Content = Tev::VGRData::Content;

// Parent folders are made first, because opening a QFile creates the file but not its folder. The
// one byte written lets a test tell an untouched file from one that was emptied.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

// A file that cannot be opened gives the same empty array as an empty file, so the tests first
// establish that the file was written before they compare bytes.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Identifier of each resource of the saved file with its stored "filepath",
// and "dep:<uid>" with each stored dependency "filename".
std::map<QString, QString> storedPaths(const QString& path)
{
    // Keyed by identifier, so identifiers must be unique within a test package; a later resource
    // with the same one would replace the earlier entry.
    std::map<QString, QString> stored;
    QDomDocument document;
    EXPECT_TRUE(document.setContent(fileBytes(path))) << path.toStdString();
    const QDomNodeList resources = document.elementsByTagName(QStringLiteral("resource"));
    for (int i = 0; i < resources.count(); ++i) {
        const QDomElement resource = resources.at(i).toElement();
        // Values sit in the "v" attribute of child elements. A missing child gives a null element,
        // whose attribute reads as an empty string instead of failing.
        stored[resource.firstChildElement(QStringLiteral("identifier")).attribute(QStringLiteral("v"))] =
            resource.firstChildElement(QStringLiteral("filepath")).attribute(QStringLiteral("v"));
    }
    const QDomNodeList dependencies = document.elementsByTagName(QStringLiteral("dependency"));
    for (int i = 0; i < dependencies.count(); ++i) {
        const QDomElement dependency = dependencies.at(i).toElement();
        // The prefix keeps dependency uids apart from resource identifiers in the one map: uid 2
        // is found under "dep:2".
        stored[QStringLiteral("dep:") + dependency.firstChildElement(QStringLiteral("uid")).attribute(QStringLiteral("v"))] =
            dependency.firstChildElement(QStringLiteral("filename")).attribute(QStringLiteral("v"));
    }
    return stored;
}

// Gives each test its own temporary folder and a freshly built package that covers each path form.
// The package is not saved here; each test saves it under the rules it wants to check.
class PackageSaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works on an
        // invalid folder.
        ASSERT_TRUE(dir.isValid());
        root = dir.path();
        // Relative paths are expected to count from the folder of this file, so "project" is the
        // base and its siblings are reached through "..".
        target = root + QStringLiteral("/project/pkg.vgr");
        // A new package of the list manager: saved, it must read back.
        package.reset(PackagesListManager::createPackage(QStringLiteral("pkg")).get());
        // One context serves the dependencies and the resources alike, as both helpers take it for
        // their changes.
        Tev::Data::ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
        // Three dependency forms under uids 1 to 3: the self name, a URL and an absolute file
        // path. Only the last should change when saved. Their order matters too, as the read back
        // test picks the file path by index 2.
        createDependency(context, *package, QStringLiteral("?himself"), 1, QStringLiteral("package"), 0, 0);
        createDependency(context, *package, QStringLiteral("vgr://library/base.vgr"), 2, QStringLiteral("package"), 0, 0);
        createDependency(context, *package, root + QStringLiteral("/other/dep.vgr"), 3, QStringLiteral("package"), 0, 0);
        const auto add = [&](const char* identifier, const QString& path) {
            createResource(context, *package, QString::fromLatin1(identifier), QStringLiteral("bitmap"),
                           QStringLiteral("png"), path, -1);
        };
        touch(root + QStringLiteral("/project/img/inside.png"));
        touch(root + QStringLiteral("/other/outside.png"));
        touch(root + QStringLiteral("/lib/shallow.png"));
        touch(root + QStringLiteral("/lib/deep/deeper.png"));
        // This folder name starts with the same letters as the "lib" folder but lies beside it,
        // which catches an alias match made on plain text instead of on whole folder names.
        touch(root + QStringLiteral("/library/sibling.png"));
        add("inside", root + QStringLiteral("/project/img/inside.png"));
        add("outside", root + QStringLiteral("/other/outside.png"));
        // No file is created for this one, so its stored form must come from the path alone and
        // not from a lookup on disk.
        add("missing", root + QStringLiteral("/other/gone.png"));
        add("shallow", root + QStringLiteral("/lib/shallow.png"));
        add("deeper", root + QStringLiteral("/lib/deep/deeper.png"));
        add("sibling", root + QStringLiteral("/library/sibling.png"));
        add("url", QStringLiteral("pkg:///graph?dependency=2"));
        add("empty", QString());
        aliases.setAlias(QStringLiteral("lib"), root + QStringLiteral("/lib"));
        aliases.setAlias(QStringLiteral("deep"), root + QStringLiteral("/lib/deep"));
    }

    // Removes the folder and its content when the fixture ends. Declared first, it is destroyed
    // last, after the package.
    QTemporaryDir dir;
    QString root;
    QString target;
    // Takes over the raw pointer handed out by createPackage, so the fixture deletes the package.
    // Saving must leave that ownership alone.
    std::unique_ptr<Content::Package> package;
    Tev::Core::UrlAliases aliases;
};

TEST_F(PackageSaveTest, StoresPathsRelativeAliasedOrUnchanged)
{
    ASSERT_TRUE(savePackage(*package, target, aliases));
    std::map<QString, QString> stored = storedPaths(target);
    EXPECT_EQ(stored[QStringLiteral("inside")], QStringLiteral("img/inside.png"));
    // From root/project, one step up and down into "other" reaches the file, hence
    // ../other/outside.png. The missing file next to it follows the same rule.
    EXPECT_EQ(stored[QStringLiteral("outside")], QStringLiteral("../other/outside.png"));
    EXPECT_EQ(stored[QStringLiteral("missing")], QStringLiteral("../other/gone.png"));
    EXPECT_EQ(stored[QStringLiteral("shallow")], QStringLiteral("lib://shallow.png"));
    EXPECT_EQ(stored[QStringLiteral("deeper")], QStringLiteral("deep://deeper.png"));
    // "library" only begins like the alias folder "lib".
    EXPECT_EQ(stored[QStringLiteral("sibling")], QStringLiteral("../library/sibling.png"));
    EXPECT_EQ(stored[QStringLiteral("url")], QStringLiteral("pkg:///graph?dependency=2"));
    EXPECT_EQ(stored[QStringLiteral("empty")], QString());
    EXPECT_EQ(stored[QStringLiteral("dep:1")], QStringLiteral("?himself"));
    EXPECT_EQ(stored[QStringLiteral("dep:2")], QStringLiteral("vgr://library/base.vgr"));
    EXPECT_EQ(stored[QStringLiteral("dep:3")], QStringLiteral("../other/dep.vgr"));
}

TEST_F(PackageSaveTest, RulesKeepAbsolutePathsOutsideThePackageFolder)
{
    // The extra argument replaces the default path rules. Only files outside the package folder
    // and outside the alias folders change form: they stay absolute, while inside.png remains
    // relative and deeper.png keeps its alias.
    ASSERT_TRUE(savePackage(*package, target, aliases, Tev::Core::FilePathMgrSPtr::create(0, 1)));
    std::map<QString, QString> stored = storedPaths(target);
    EXPECT_EQ(stored[QStringLiteral("inside")], QStringLiteral("img/inside.png"));
    EXPECT_EQ(stored[QStringLiteral("outside")], root + QStringLiteral("/other/outside.png"));
    EXPECT_EQ(stored[QStringLiteral("missing")], root + QStringLiteral("/other/gone.png"));
    EXPECT_EQ(stored[QStringLiteral("deeper")], QStringLiteral("deep://deeper.png"));
}

TEST_F(PackageSaveTest, ReadsBackWithTheSamePaths)
{
    ASSERT_TRUE(savePackage(*package, target, aliases));
    QSharedPointer<Tev::Core::Report> report;
    PackagesListManager::PackageBox read = Tev::Test::readPackageFile(target, aliases, report);
    ASSERT_TRUE(read) << report->toText(2).toStdString();
    // The box is only a handle here; without this owner the package read would not be deleted at
    // the end of the test.
    std::unique_ptr<Content::Package> owned(read.get());

    ASSERT_EQ(owned->content.count(), package->content.count());
    for (unsigned int i = 0; i < package->content.count(); ++i) {
        // Content is held through a more general type, so both casts are checked before either
        // pointer is used. Comparing by index also proves that the order of the resources
        // survives.
        auto* before = dynamic_cast<Content::Resource*>(package->content.at(i));
        auto* after = dynamic_cast<Content::Resource*>(owned->content.at(i));
        ASSERT_TRUE(before && after);
        EXPECT_EQ(after->identifier().value(), before->identifier().value());
        EXPECT_EQ(after->filepath.value(), before->filepath.value()) << before->identifier().value();
    }
    ASSERT_EQ(owned->dependencies.count(), 3u);
    // Stored as ../other/dep.vgr, the dependency is absolute again after reading.
    EXPECT_EQ(owned->dependencies.elementAt(2)->filename.value(), (root + QStringLiteral("/other/dep.vgr")).toStdString());
    // Saved again, the document is the same byte for byte.
    const QString again = root + QStringLiteral("/project/again.vgr");
    // The second file has to lie in the same folder as the first; from another folder the relative
    // paths would differ and the bytes could not match.
    ASSERT_TRUE(savePackage(*owned, again, aliases));
    EXPECT_EQ(fileBytes(again), fileBytes(target));
}

TEST_F(PackageSaveTest, FolderThatCannotBeCreatedOrFileThatCannotBeOpened)
{
    Tev::Test::ControlLogCapture log;
    // A plain file stands where a folder is needed, so "blocker/sub" cannot be created below it.
    touch(root + QStringLiteral("/blocker"));
    EXPECT_FALSE(savePackage(*package, root + QStringLiteral("/blocker/sub/pkg.vgr"), aliases));
    ASSERT_EQ(log.messages.size(), 1);
    EXPECT_EQ(log.messages.at(0), QStringLiteral("Fail to create directory ") + root + QStringLiteral("/blocker/sub"));

    // Emptied so that the count of one below speaks for the second failure alone.
    log.messages.clear();
    // Creates a folder under the very name of the package file. Its parent exists, so this time
    // the save gets past the folder step and fails on opening.
    QDir().mkpath(target);
    EXPECT_FALSE(savePackage(*package, target, aliases));
    ASSERT_EQ(log.messages.size(), 1);
    EXPECT_EQ(log.messages.at(0), QStringLiteral("Fail to open file ") + target);
    EXPECT_TRUE(QFileInfo(target).isDir());
}

// A write that fails after the file was opened (here: the file size limit)
// reports false and leaves the previous file whole.
TEST_F(PackageSaveTest, FailedWriteKeepsThePreviousFile)
{
    touch(target);
    const QByteArray previous = fileBytes(target);
    Tev::Test::ControlLogCapture log;

    // Starts as true, so the check for false below can only pass through the result of the save.
    bool saved = true;
    {
        // The limit holds only inside this block. It must be lifted before the checks, and 64
        // bytes is far less than the saved package needs.
        const Tev::Test::FileSizeLimit limit(64);
        saved = savePackage(*package, target, aliases);
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(fileBytes(target), previous);
    ASSERT_EQ(log.messages.size(), 1);
    EXPECT_EQ(log.messages.at(0), QStringLiteral("Fail to write file ") + target);
    // Only files are listed, so the img folder does not count. The single name shows that the
    // failed save left no partial or temporary file beside the old one.
    EXPECT_EQ(QDir(root + QStringLiteral("/project")).entryList(QDir::Files), QStringList{QStringLiteral("pkg.vgr")});
}

} // namespace
