#include "archive/SevenZipReader.h"
#include "support/ArchiveListing.h"
#include "vgrdatacontrol/reading/VGRARArchiveReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kExample = QStringLiteral(TEV_SOURCE_DIR "/cruccooker/example/wall.vgr");

struct ProgramRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs without a display, as a console program started by another one.
ProgramRun run(const QStringList& arguments, const QString& program = QStringLiteral(TEV_CRUCCOOKER),
        const QString& folder = QString())
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(environment);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(600000));
    ProgramRun result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QStringList entryNames(const QString& path)
{
    Tev::Archive::SevenZipReader reader(path);
    return Tev::Test::entryNames(reader);
}

QByteArray entry(const QString& path, const QString& name)
{
    Tev::Archive::SevenZipReader reader(path);
    unsigned index = 0;
    QByteArray data;
    if (reader.open() && reader.findEntry(name, index))
        reader.extractEntry(index, data);
    return data;
}

TEST(Cruccooker, FewerThanThreeArgumentsPrintTheUsage)
{
    QTemporaryDir folder;
    for (const QStringList& arguments :
         {QStringList(), QStringList{kExample}, QStringList{kExample, QStringLiteral("Wall")}}) {
        const ProgramRun result = run(arguments, QStringLiteral(TEV_CRUCCOOKER), folder.path());
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, QByteArray("Usage: cruccooker <vgr file path> <package name> <vgrar file path>\n"));
        EXPECT_TRUE(result.out.isEmpty());
    }
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

TEST(Cruccooker, CooksTheExampleIntoAnArchiveTheImporterReads)
{
    QTemporaryDir folder;
    const QString output = QDir(folder.path()).filePath(QStringLiteral("out.vgrar"));
    // An existing file is replaced whole.
    {
        QFile old(output);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(1 << 20, 'x'));
    }
    const ProgramRun result = run({kExample, QStringLiteral("Wall"), output, QStringLiteral("ignored")});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.out.isEmpty());
    const QStringList names = entryNames(output);
    ASSERT_GE(names.size(), 2);
    EXPECT_EQ(names[0], QStringLiteral("assemblies/content/0000/Wall.vgrasm"));
    EXPECT_EQ(names[1], QStringLiteral("assemblies/content/0000/Wall.xml"));
    EXPECT_LT(QFileInfo(output).size(), 1 << 20);
    const QByteArray description = entry(output, names[1]);
    EXPECT_TRUE(description.contains("outputsize")) << description.toStdString();

    QFile file(output);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    Tev::VGRDataControl::VGRARArchiveReader reader(&file);
    ASSERT_TRUE(reader.open());
    ASSERT_EQ(reader.assemblyFolderCount(), 1);
    QList<QPair<QString, std::shared_ptr<Tev::VGRDataControl::VGRASMDocument>>> documents;
    EXPECT_TRUE(reader.assemblyFolder(0).documents(documents));
    ASSERT_EQ(documents.size(), 1);
}

// The example given package metadata: an author and a preview that points at
// its pattern resource, so the cook yields extra files beside the assembly.
TEST(Cruccooker, ExtraFilesFollowTheAssemblyAndTheDescriptionIn7zzListing)
{
    QTemporaryDir folder;
    const QDir dir(folder.path());
    QFile example(kExample);
    ASSERT_TRUE(example.open(QIODevice::ReadOnly));
    QByteArray text = example.readAll();
    const QByteArray anchor = "<versionUID v=\"1\"/>";
    ASSERT_TRUE(text.contains(anchor));
    text.replace(anchor, anchor + "<tree><treestr><name v=\"author\"/><value v=\"Tester\"/></treestr>"
                                  "<treeurl><name v=\"preview\"/><value v=\"pkg:///pattern_image?dependency=3000\"/>"
                                  "</treeurl></tree>");
    const QString package = dir.filePath(QStringLiteral("wall.vgr"));
    {
        QFile copy(package);
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write(text);
    }
    ASSERT_TRUE(dir.mkdir(QStringLiteral("wall.resources")));
    const QString pattern = QStringLiteral(TEV_SOURCE_DIR "/cruccooker/example/wall.resources/pattern.png");
    ASSERT_TRUE(QFile::copy(pattern, dir.filePath(QStringLiteral("wall.resources/pattern.png"))));

    const QString output = dir.filePath(QStringLiteral("out.vgrar"));
    const ProgramRun result = run({package, QStringLiteral("Wall"), output});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    QStringList listed;
    ASSERT_TRUE(Tev::Test::listedBy7zzInArchiveOrder(output, listed));
    const QString content = QStringLiteral("assemblies/content/0000/");
    ASSERT_EQ(listed.size(), 4) << listed.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(listed.mid(0, 2), (QStringList{content + QStringLiteral("Wall.vgrasm"), content + QStringLiteral("Wall.xml")}));
    // The resources the metadata points at come before the metadata itself.
    EXPECT_EQ(listed.mid(2), (QStringList{content + QStringLiteral("resources/0/pattern.png"),
                                         content + QStringLiteral("metadata.json")}));
    QFile source(pattern);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    EXPECT_EQ(entry(output, listed[2]), source.readAll());
    const QByteArray metadata = entry(output, listed[3]);
    EXPECT_TRUE(metadata.contains("\"author\": \"Tester\"")) << metadata.toStdString();
    EXPECT_TRUE(metadata.contains("\"preview\": \"resources/0/pattern.png\"")) << metadata.toStdString();
}

// A package saved before the binary options became readable, with a PSD
// exporter state that holds a preview image: the console cooker has no GUI
// application, and the updaters must read the preview without one.
TEST(Cruccooker, AnOldPackageWithAPreviewCooks)
{
    QTemporaryDir folder;
    const QDir dir(folder.path());
    const QString package = dir.filePath(QStringLiteral("wall_20172.vgr"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TEV_SOURCE_DIR "/tests/data/cruccooker/wall_20172.vgr"), package));
    ASSERT_TRUE(dir.mkdir(QStringLiteral("wall.resources")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TEV_SOURCE_DIR "/cruccooker/example/wall.resources/pattern.png"),
                            dir.filePath(QStringLiteral("wall.resources/pattern.png"))));
    const QString output = dir.filePath(QStringLiteral("old.vgrar"));
    const ProgramRun result = run({package, QStringLiteral("Wall"), output});
    EXPECT_EQ(result.exitCode, 0) << result.err.data();
    QFile file(output);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    Tev::VGRDataControl::VGRARArchiveReader reader(&file);
    ASSERT_TRUE(reader.open());
    EXPECT_EQ(reader.assemblyFolderCount(), 1);
}

TEST(Cruccooker, FailuresExitWithTwoAndWriteNoFile)
{
    QTemporaryDir folder;
    const QDir dir(folder.path());
    const QString output = dir.filePath(QStringLiteral("out.vgrar"));
    ProgramRun result = run({dir.filePath(QStringLiteral("missing.vgr")), QStringLiteral("Wall"), output});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.err.contains("Failed to add the package to the cooker with error: 6")) << result.err.data();
    EXPECT_TRUE(result.out.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(output));

    // An output that cannot be written is a failure too, named in the log.
    const QString unwritable = dir.filePath(QStringLiteral("no/such/folder/out.vgrar"));
    result = run({kExample, QStringLiteral("Wall"), unwritable});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.err.contains(unwritable.toUtf8())) << result.err.data();
    EXPECT_FALSE(QFileInfo::exists(unwritable));
}

TEST(Cruccooker, ExportsExactlyTheCookerFunctions)
{
    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"),
                                     QStringLiteral(TEV_CRUCCOOKER)});
    ASSERT_TRUE(nm.waitForFinished());
    QStringList functions;
    for (const QByteArray& line : nm.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() == 3 && fields[1] == "T")
            functions << QString::fromLatin1(fields[2]);
    }
    functions.sort();
    const QStringList expected = {
        "sorbexCookerContextInit", "sorbexCookerContextRelease", "sorbexCookerContextSetCallback",
        "sorbexCookerContextSetOption", "sorbexCookerHandleCook", "sorbexCookerHandleGetArchive",
        "sorbexCookerHandleGetAssembly", "sorbexCookerHandleGetIODesc", "sorbexCookerHandleInit",
        "sorbexCookerHandlePushDependencyA", "sorbexCookerHandlePushDependencyMemory",
        "sorbexCookerHandlePushDependencyW", "sorbexCookerHandlePushExtraData", "sorbexCookerHandlePushIncludeDirA",
        "sorbexCookerHandlePushIncludeDirW", "sorbexCookerHandlePushPackageFileA",
        "sorbexCookerHandlePushPackageFileW", "sorbexCookerHandlePushPackageMemory",
        "sorbexCookerHandlePushPostFilterFileA", "sorbexCookerHandlePushPostFilterFileW",
        "sorbexCookerHandleRelease"};
    EXPECT_EQ(functions, expected);
}

TEST(Cruccooker, TheReadmeCommandCooksTheExample)
{
    QTemporaryDir folder;
    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.insert(QStringLiteral("TEV_BUILD_DIR"), QStringLiteral(TEV_BINARY_DIR));
    script.setProcessEnvironment(environment);
    script.setWorkingDirectory(folder.path());
    const QString output = QStringLiteral(TEV_BINARY_DIR "/wall.vgrar");
    QFile::remove(output);
    script.start(QStringLiteral(TEV_SOURCE_DIR "/scripts/cook_example.sh"), QStringList());
    ASSERT_TRUE(script.waitForFinished(600000));
    ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
    EXPECT_EQ(entryNames(output).value(0), QStringLiteral("assemblies/content/0000/Wall.vgrasm"));
}

} // namespace
