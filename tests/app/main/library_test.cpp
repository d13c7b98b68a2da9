// What a start makes of the asset library: the root collections and their
// names, the filters, blend presets and workflows read from the assets
// folder, the order of the exit hooks, and the starts that end early or meet
// damaged input. Each run is the real program in a private home.
#include "ProgramProcess.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>
#include <QUrl>

using Tev::Test::ProgramHome;
using Tev::Test::ProgramProcess;

namespace {

// Two minutes, in milliseconds: the longest a test waits for an exit or an expected line of output
// before it fails.
constexpr int runTimeoutMs = 120000;

// This only builds the path and creates nothing. Tests that plant a library before the first start
// must therefore call mkpath on the data folder themselves, or opening the file for writing fails.
QString databasePath(const ProgramHome& home)
{
    return QDir(home.dataFolder()).filePath(QStringLiteral("crucivelDatabase.json"));
}

// The assets of a saved library by id, each with its class, name and members.
struct LibraryAsset {
    // The class name as the file stores it, such as "Tev::Assets::ProjectAsset".
    QString className;
    QString name;
    // Decoded ids in the order of the file, so they can be looked up directly as keys of the map
    // readLibrary returns. The list is empty for an asset that is no collection.
    QStringList members;
    // Stays empty for an asset without this field; for a linked folder it holds a file URL, not a
    // plain path.
    QString folderUrl;
};

QString referenceId(const QJsonObject& reference)
{
    return QUrl::fromPercentEncoding(
        reference[QStringLiteral("Fields")][QStringLiteral("referenceID")][QStringLiteral("value")].toString().toLatin1());
}

// Parses the library the last run saved into a map from decoded id to asset. It reads the file
// from disk at each call, so a test has to call it again after another run to see the new state.
QMap<QString, LibraryAsset> readLibrary(const ProgramHome& home)
{
    QFile file(databasePath(home));
    // The function returns a value, so the fatal ASSERT macros can't be used here. If the file
    // can't be opened, the test is marked as failed and an empty map is returned, which callers
    // must be able to take.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << databasePath(home).toStdString();
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    // The saved form wraps the content twice: "CrucivelObject" holds "Fields", and a field holds
    // its content under "value". The same pattern repeats inside each asset below.
    const QJsonArray assets = root[QStringLiteral("CrucivelObject")][QStringLiteral("Fields")][QStringLiteral("assets")]
                                  [QStringLiteral("value")]
                                      .toArray();
    QMap<QString, LibraryAsset> library;
    for (const QJsonValue& value : assets) {
        const QJsonObject asset = value.toObject();
        const QJsonObject fields = asset[QStringLiteral("Fields")].toObject();
        LibraryAsset entry;
        entry.className = asset[QStringLiteral("className")].toString();
        entry.name = fields[QStringLiteral("name")][QStringLiteral("value")].toString();
        entry.folderUrl = fields[QStringLiteral("folderUrl")][QStringLiteral("value")].toString();
        const QJsonArray members = fields[QStringLiteral("collectionAssetAssets")][QStringLiteral("value")].toArray();
        for (const QJsonValue& member : members)
            entry.members << referenceId(member.toObject());
        // The asset's own id is stored as a reference too, in "assetHash", so it goes through the
        // same decoding as the members. Two assets with the same id would leave one entry, the
        // later one.
        library.insert(referenceId(fields[QStringLiteral("assetHash")].toObject()), entry);
    }
    return library;
}

// Resolves a collection's members to their names, keeping order and duplicates. An unknown
// collection gives an empty list. A member whose id is not in the library adds an empty name, so a
// dangling reference makes an exact comparison fail instead of going unseen.
QStringList memberNames(const QMap<QString, LibraryAsset>& library, const QString& id)
{
    QStringList names;
    for (const QString& member : library.value(id).members)
        names << library.value(member).name;
    return names;
}

// Runs the program until its test window quits; returns its output.
QString runToTheEnd(const ProgramHome& home, QStringList extra = {}, int* exitCode = nullptr)
{
    ProgramProcess program(home);
    // The two prepends run in reverse: {"-e", file} first becomes {folder, "-e", file} and then
    // {"-r", folder, "-e", file}. With quit-after added at the end, the caller's options stay
    // together in the middle.
    extra.prepend(ProgramProcess::testResourcesFolder());
    extra.prepend(QStringLiteral("-r"));
    extra << QStringLiteral("quit-after=0");
    program.start(extra);
    EXPECT_TRUE(program.waitForExit(runTimeoutMs)) << program.output().toStdString();
    // A caller that passes exitCode judges the status itself, as the tests of failing starts do.
    // Without it a status of 0 is required here, so the plain calls check the exit too.
    if (exitCode)
        *exitCode = program.exitCode();
    else
        EXPECT_EQ(program.exitCode(), 0) << program.output().toStdString();
    return program.output();
}

// Edits one asset's fields in the saved library.
template <typename Edit>
void editInLibrary(const ProgramHome& home, const QString& id, Edit edit)
{
    // The program must not be running during an edit: it saves the library as it ends and would
    // write over the change. Callers edit between two runs.
    QFile file(databasePath(home));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    // Qt's JSON objects are values, so each level taken out here is a copy. A change reaches the
    // document only when all levels are put back from the inside out, as the assignments after the
    // loop do.
    QJsonObject object = root[QStringLiteral("CrucivelObject")].toObject();
    QJsonObject objectFields = object[QStringLiteral("Fields")].toObject();
    QJsonObject assetsField = objectFields[QStringLiteral("assets")].toObject();
    QJsonArray assets = assetsField[QStringLiteral("value")].toArray();
    bool found = false;
    for (int index = 0; index < assets.size(); ++index) {
        QJsonObject asset = assets[index].toObject();
        QJsonObject fields = asset[QStringLiteral("Fields")].toObject();
        // Ids are compared in decoded form, so callers pass them as written in the constants
        // below. The loop does not stop at a match; an id present twice would have both assets
        // edited.
        if (referenceId(fields[QStringLiteral("assetHash")].toObject()) != id)
            continue;
        // The callback gets the fields by reference and changes them in place; without the two
        // assignments that follow, its work would be lost with the copy.
        edit(fields);
        asset[QStringLiteral("Fields")] = fields;
        assets[index] = asset;
        found = true;
    }
    // Checked before the file is opened for writing: an unknown id leaves the library on disk
    // untouched, where truncating first would destroy it.
    ASSERT_TRUE(found) << id.toStdString();
    assetsField[QStringLiteral("value")] = assets;
    objectFields[QStringLiteral("assets")] = assetsField;
    object[QStringLiteral("Fields")] = objectFields;
    root[QStringLiteral("CrucivelObject")] = object;
    // Truncation matters when the new text is shorter than the old, since leftover bytes at the
    // end would make the file invalid JSON. The text reaches the disk at the latest when the QFile
    // goes out of scope, before the caller starts the program again.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(root).toJson());
}

// Replaces just the "value" of the name field, so the class name stored beside it stays and the
// program can still read the field.
void renameInLibrary(const ProgramHome& home, const QString& id, const QString& name)
{
    editInLibrary(home, id, [&name](QJsonObject& fields) {
        QJsonObject nameField = fields[QStringLiteral("name")].toObject();
        nameField[QStringLiteral("value")] = name;
        fields[QStringLiteral("name")] = nameField;
    });
}

// Appends a member, as beta versions filled their collections.
void addMemberInLibrary(const ProgramHome& home, const QString& collectionId, const QString& memberId)
{
    // Builds the reference in the shape the program itself saves: a class name, a class version
    // and the two fields. It is added at the end, so existing members keep their places.
    editInLibrary(home, collectionId, [&memberId](QJsonObject& fields) {
        QJsonObject membersField = fields[QStringLiteral("collectionAssetAssets")].toObject();
        QJsonArray members = membersField[QStringLiteral("value")].toArray();
        QJsonObject referenceFields;
        referenceFields[QStringLiteral("debugInfo")] =
            QJsonObject{{QStringLiteral("className"), QStringLiteral("QString")}, {QStringLiteral("value"), QString()}};
        referenceFields[QStringLiteral("referenceID")] =
            QJsonObject{{QStringLiteral("className"), QStringLiteral("QByteArray")},
                        {QStringLiteral("value"), QString::fromLatin1(QUrl::toPercentEncoding(memberId))}};
        members.append(QJsonObject{{QStringLiteral("Fields"), referenceFields},
                                   {QStringLiteral("className"), QStringLiteral("Tev::Assets::AssetReference")},
                                   {QStringLiteral("classVersion"), 300}});
        membersField[QStringLiteral("value")] = members;
        fields[QStringLiteral("collectionAssetAssets")] = membersField;
    });
}

// These two ids are fixed, unlike the ids of collections such as "My First Collection", which the
// tests have to look up through their parent's members.
const QString workspaceId = QStringLiteral("collection://crucivelworkspace");
const QString launcherId = QStringLiteral("collection://vendamat/launcher_link");

} // namespace

// One run in an empty home feeds all the checks: the saved library shows what was completed, the
// output shows how the start went, and the data folder shows what was created.
TEST(ProgramLibrary, AFirstStartCompletesTheLibraryFromTheAssetsFolder)
{
    ProgramHome home;
    const QString output = runToTheEnd(home);

    QFile log(QDir(home.dataFolder()).filePath(QStringLiteral("log.txt")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly | QIODevice::Text));
    // The log's very first line is compared with its line break, so anything written ahead of the
    // session header fails the test.
    EXPECT_EQ(log.readLine(), QByteArray("===== New Session =====\n"));

    const QMap<QString, LibraryAsset> library = readLibrary(home);
    // The ids are part of what is checked: an asset with the right name under another id fails at
    // the contains check, before its name is compared.
    const QList<QPair<QString, QString>> roots{
        {workspaceId, QStringLiteral("Collections")},
        {QStringLiteral("collection://crucivelprojects"), QStringLiteral("Projects")},
        {QStringLiteral("collection://crucivellibrary"), QStringLiteral("Starter materials")},
        {QStringLiteral("collection://linkedfolders"), QStringLiteral("Local folders")},
        {QStringLiteral("collection://vendamat"), QStringLiteral("Vendamat")},
        {launcherId, QStringLiteral("Sent from Sorbex launcher")},
    };
    for (const auto& [id, name] : roots) {
        ASSERT_TRUE(library.contains(id)) << id.toStdString();
        EXPECT_EQ(library.value(id).name, name) << id.toStdString();
    }
    // Comparing the whole list also rules out further members and duplicates, which a contains
    // check would let pass.
    EXPECT_EQ(memberNames(library, workspaceId), QStringList{QStringLiteral("My First Collection")});
    EXPECT_TRUE(library.value(QStringLiteral("collection://vendamat")).members.contains(launcherId));

    // The compiled filter, the graph filters of "Filters" and their categories.
    ASSERT_TRUE(library.contains(QStringLiteral("filter://Normal to Height")));
    // The graph filters, categories and blend presets are looked for by name across all assets, so
    // the checks don't depend on their ids or on which collection holds them.
    QStringList names;
    for (const LibraryAsset& asset : library)
        names << asset.name;
    for (const char* expected : {"Base Material", "Image to Material", "Multiangle To Material", "Color Variation",
                                 "Material", "Photograph", "Color"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(expected))) << expected;
    // The blend presets of "Internal".
    for (const char* expected : {"Ambient occlusion blend", "Height blend", "Overwrite blend", "Opacity blend"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(expected))) << expected;
    // Both built-in workflows, in their collection.
    const QStringList workflows = memberNames(library, QStringLiteral("collection://crucivel_workflows"));
    EXPECT_TRUE(workflows.contains(QStringLiteral("PBR Metallic / Roughness"))) << workflows.join(',').toStdString();
    EXPECT_TRUE(workflows.contains(QStringLiteral("PBR Specular / Glossiness"))) << workflows.join(',').toStdString();

    // The packages were read through the graph linker: none is refused.
    EXPECT_FALSE(output.contains(QStringLiteral("It might be corrupted"))) << output.toStdString();
    // A first start finds no user settings file, which is no error: it has none.
    QStringList errors;
    // Only lines that begin with the marker count. The errors are gathered first so that a failure
    // shows them all together.
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("[ERROR]")))
            errors << line;
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

    // The process-wide folders, and the engine's renderer from beside the program.
    for (const char* folder : {"renderCache", "thumbnailCache", "assetsBackup", "workflows"})
        EXPECT_TRUE(QDir(QDir(home.dataFolder()).filePath(QString::fromLatin1(folder))).exists()) << folder;
    EXPECT_TRUE(output.contains(QStringLiteral("GPU non blend renderer created using " TEV_BINARY_DIR
                                               "/bin/libsorbex_ogl3.so")))
        << output.toStdString();
    // Every resource pack was found.
    for (const char* pack : {"defaultMeshes.rcc", "defaultEnvironments.rcc", "CrucivelHDRI.rcc", "CrucivelMeshes.rcc"})
        EXPECT_TRUE(output.contains(QStringLiteral("External resource ") + QString::fromLatin1(pack) +
                                    QStringLiteral(" bound from installed file: 1")))
            << pack;
}

// The shipped export presets reach the library through their linked
// collection, which the start hands to the linked-folder watcher.
TEST(ProgramLibrary, AStartFillsTheDefaultExportPresetsFromTheirFolder)
{
    // The expected number comes from the folder itself, so adding or removing a preset there needs
    // no change here. The ASSERT guards against a wrong path: an empty folder would otherwise make
    // 0 equal 0 and prove nothing.
    const QDir shipped(QStringLiteral(TEV_BINARY_DIR "/bin/Resources/assets/ExportPresets"));
    const int shippedCount = shipped.entryList({QStringLiteral("*.vgrar")}, QDir::Files).size();
    ASSERT_GT(shippedCount, 0) << shipped.path().toStdString();

    ProgramHome home;
    ProgramProcess program(home);
    // The run is started directly instead of through runToTheEnd because its quit-after=0 would
    // end the program before the watcher has worked through the folder.
    program.start({QStringLiteral("-r"), ProgramProcess::testResourcesFolder(), QStringLiteral("quit-after=4000")});
    ASSERT_TRUE(program.waitForExit(runTimeoutMs)) << program.output().toStdString();
    EXPECT_EQ(program.exitCode(), 0) << program.output().toStdString();

    const QMap<QString, LibraryAsset> library = readLibrary(home);
    QStringList presets;
    for (const LibraryAsset& asset : library) {
        // The collection is found by name. If none matches, the list stays empty and the count
        // check fails, because shippedCount is known to be above zero.
        if (asset.name == QLatin1String("Default export presets"))
            presets = asset.members;
    }
    EXPECT_EQ(presets.size(), shippedCount) << presets.join(',').toStdString();
    EXPECT_TRUE(program.output().contains(QUrl::fromLocalFile(shipped.path()).toString()))
        << "the watcher synchronises the folder";
}

// Each sub-folder of the shipped "Materials" folder becomes one collection of
// "Starter materials" holding its materials; a second start builds the same
// tree again instead of adding to it.
TEST(ProgramLibrary, AStartFillsTheStarterMaterialsFromTheirFolder)
{
    const QDir shipped(QStringLiteral(TEV_BINARY_DIR "/bin/Resources/assets/Materials"));
    const QStringList folders = shipped.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // A precondition on the shipped files. When a sub-folder is added there, this line fails first
    // and points to the expectations below that need the same change.
    ASSERT_EQ(folders, QStringList{QStringLiteral("Basics")}) << shipped.path().toStdString();

    ProgramHome home;
    const QString starterId = QStringLiteral("collection://crucivellibrary");
    // Both passes share one home, so the second starts from the library the first saved. Had it
    // added to the tree, the names would read "Basics", "Basics" and the exact comparison would
    // fail in run 1.
    for (int run = 0; run < 2; ++run) {
        ProgramProcess program(home);
        program.start({QStringLiteral("-r"), ProgramProcess::testResourcesFolder(), QStringLiteral("quit-after=6000")});
        ASSERT_TRUE(program.waitForExit(runTimeoutMs)) << program.output().toStdString();
        EXPECT_EQ(program.exitCode(), 0) << program.output().toStdString();

        const QMap<QString, LibraryAsset> library = readLibrary(home);
        EXPECT_EQ(library.value(starterId).name, QStringLiteral("Starter materials"));
        ASSERT_EQ(memberNames(library, starterId), QStringList{QStringLiteral("Basics")}) << run;
        // The sub-collection's id isn't known beforehand, so it is taken as the first member of
        // the starter collection. The size was settled by the ASSERT above.
        QStringList materials = memberNames(library, library.value(starterId).members.value(0));
        // The order in which materials arrive is not part of the check, so both sides are compared
        // in alphabetical order.
        materials.sort();
        EXPECT_EQ(materials, (QStringList{QStringLiteral("Brushed Metal"), QStringLiteral("Planks"),
                                          QStringLiteral("Tiles")}))
            << run;
    }
}

// The order is read from the positions of the messages in the output, so the texts below must
// match what the program prints. Rewording one of them there breaks this test.
TEST(ProgramLibrary, ExitHooksRunInOrderBeforeTheInstanceIsRemoved)
{
    ProgramHome home;
    const QString output = runToTheEnd(home);
    const QStringList steps{
        QStringLiteral("test window: Main.qml"),
        QStringLiteral("Begin shutdown"),
        QStringLiteral("End shutdown"),
        QStringLiteral("Exit hook: delete the linked-folder watcher"),
        QStringLiteral("Exit hook: save and close the asset database"),
        QStringLiteral("Exit hook: shut the built-in filters down"),
        QStringLiteral("Unregister Instance..."),
        QStringLiteral("Remove PID"),
    };
    // Starting at -1 lets the first step match at position 0, while a step that is missing gives
    // -1 and fails, since -1 is not greater than -1. After a missing step, previous falls back to
    // -1 and the next step is compared with that alone.
    int previous = -1;
    for (const QString& step : steps) {
        const int position = output.indexOf(step);
        EXPECT_GT(position, previous) << step.toStdString() << "\n" << output.toStdString();
        previous = position;
    }
}

TEST(ProgramLibrary, ASecondStartKeepsUserNamesAndRestoresTheLauncherName)
{
    ProgramHome home;
    runToTheEnd(home);
    // Both renames are the same kind of edit, yet opposite results are expected: the workspace
    // collection belongs to the user and keeps its new name, while the launcher collection gets
    // its fixed name back.
    renameInLibrary(home, workspaceId, QStringLiteral("My own shelf"));
    renameInLibrary(home, launcherId, QStringLiteral("Renamed by hand"));

    runToTheEnd(home);
    const QMap<QString, LibraryAsset> library = readLibrary(home);
    EXPECT_EQ(library.value(workspaceId).name, QStringLiteral("My own shelf"));
    EXPECT_EQ(library.value(launcherId).name, QStringLiteral("Sent from Sorbex launcher"));
    // Running the completion again adds nothing.
    EXPECT_EQ(memberNames(library, workspaceId), QStringList{QStringLiteral("My First Collection")});
    // Counts the id instead of asking whether it is there, because a second start that linked the
    // collection again would still contain it.
    EXPECT_EQ(library.value(QStringLiteral("collection://vendamat")).members.count(launcherId), 1);
}

TEST(ProgramLibrary, BetaCollectionsBecomeOneProjectOnce)
{
    ProgramHome home;
    runToTheEnd(home);
    const QString projectsId = QStringLiteral("collection://crucivelprojects");
    // The starting point has to be known: with a project already present, the single project found
    // later would not show that the added member led to it.
    ASSERT_TRUE(readLibrary(home).value(projectsId).members.isEmpty());
    const QString firstCollection = readLibrary(home).value(workspaceId).members.value(0);
    ASSERT_FALSE(firstCollection.isEmpty());
    // The member is what makes the collection count as filled. It points to the compiled filter,
    // an id that a first start puts in the library, so the reference resolves.
    addMemberInLibrary(home, firstCollection, QStringLiteral("filter://Normal to Height"));

    // The first pass must create the project and the second must leave it alone. A conversion
    // repeated at each start would show two names in run 1.
    for (int run = 0; run < 2; ++run) {
        runToTheEnd(home);
        const QMap<QString, LibraryAsset> library = readLibrary(home);
        EXPECT_EQ(memberNames(library, projectsId), QStringList{QStringLiteral("My beta collections")}) << run;
        const QString project = library.value(projectsId).members.value(0);
        EXPECT_EQ(library.value(project).className, QStringLiteral("Tev::Assets::ProjectAsset"));
    }
}

TEST(ProgramLibrary, DamagedOrMissingAssetsStartWithoutThem)
{
    // An assets folder with a damaged archive beside a good one and no
    // categories file, and one without any "Filters" folder at all.
    QTemporaryDir assets;
    const QString filters = QDir(assets.path()).filePath(QStringLiteral("Filters"));
    ASSERT_TRUE(QDir().mkpath(filters));
    // The good archive stands beside the damaged one to show that one refusal doesn't stop the
    // rest of the folder from being read.
    ASSERT_TRUE(QFile::copy(QStringLiteral(TEV_BINARY_DIR "/bin/Resources/assets/Filters/base_material.vgrar"),
                            QDir(filters).filePath(QStringLiteral("base_material.vgrar"))));
    QFile damaged(QDir(filters).filePath(QStringLiteral("damaged.vgrar")));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // Sixty-four equal bytes form no archive, so the file has the right extension and place but
    // can't be opened as a package.
    damaged.write(QByteArray(64, '\x5a'));
    // Closing writes out the buffered bytes. Left open, the file could still be empty when the
    // program reads it.
    damaged.close();
    QTemporaryDir empty;

    {
        ProgramHome home;
        const QString output = runToTheEnd(home, {QStringLiteral("--assets"), assets.path()});
        EXPECT_TRUE(output.contains(QStringLiteral("Cannot open the builtin categories file: ")))
            << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("damaged.vgrar>. It might be corrupted."))) << output.toStdString();
        QStringList names;
        for (const LibraryAsset& asset : readLibrary(home))
            names << asset.name;
        EXPECT_TRUE(names.contains(QStringLiteral("Base Material")));
        // This assets folder has no "Internal" sub-folder, so the blend presets have no source.
        // Their absence also shows that the folder given by --assets was used in place of the
        // shipped one.
        EXPECT_FALSE(names.contains(QStringLiteral("Height blend")));
    }
    {
        ProgramHome home;
        const QString output = runToTheEnd(home, {QStringLiteral("--assets"), empty.path()});
        EXPECT_TRUE(output.contains(QStringLiteral("Cannot open the builtin categories file: ")));
        const QMap<QString, LibraryAsset> library = readLibrary(home);
        // The compiled filter and the root collections don't come from the assets folder, so they
        // must be there even when it is empty.
        EXPECT_TRUE(library.contains(QStringLiteral("filter://Normal to Height")));
        EXPECT_EQ(library.value(workspaceId).name, QStringLiteral("Collections"));
    }
}

TEST(ProgramLibrary, ExportingThePreConfigurationEndsTheStart)
{
    ProgramHome home;
    QTemporaryDir target;
    const QString file = QDir(target.path()).filePath(QStringLiteral("resources.json"));
    // A value no finished process can report, as exit codes run from 0 to 255, so it can't be
    // mistaken for a result.
    int exitCode = -100;
    const QString output = runToTheEnd(home, {QStringLiteral("-e"), file}, &exitCode);
    EXPECT_EQ(exitCode, 0) << output.toStdString();
    EXPECT_TRUE(QFile::exists(file));
    // Neither run may get as far as the window: the export takes the place of the normal start.
    // The "Remove PID" line shows that the teardown still ran to its end.
    EXPECT_FALSE(output.contains(QStringLiteral("Loading QML engine")));
    EXPECT_TRUE(output.contains(QStringLiteral("Remove PID")));

    ProgramHome other;
    // The missing parent folder makes the write fail for any user, root included, which taking
    // away permissions would not.
    const QString unwritable = QDir(target.path()).filePath(QStringLiteral("no-such-folder/resources.json"));
    const QString failed = runToTheEnd(other, {QStringLiteral("-e"), unwritable}, &exitCode);
    // The failure must show in the exit code, so that a calling script notices it. 255 is also how
    // a status of -1 arrives, since only the low eight bits are kept.
    EXPECT_EQ(exitCode, 255) << failed.toStdString();
    EXPECT_FALSE(QFile::exists(unwritable));
    EXPECT_FALSE(failed.contains(QStringLiteral("Loading QML engine")));
}

TEST(ProgramLibrary, ASilentPreConfigurationEndsTheStartWithoutAWindow)
{
    ProgramHome home;
    QTemporaryDir target;
    const QString file = QDir(target.path()).filePath(QStringLiteral("resources.json"));
    // The export supplies a valid configuration, so the test needs no JSON of its own. No exitCode
    // is passed, so the helper itself requires status 0.
    runToTheEnd(home, {QStringLiteral("-e"), file});
    ASSERT_TRUE(QFile::exists(file));

    // A fresh home, so the library checked at the end can only come from the silent run and not
    // from the export before it.
    ProgramHome other;
    int exitCode = -100;
    const QString output = runToTheEnd(other, {QStringLiteral("--resources-config-file-silent"), file}, &exitCode);
    EXPECT_EQ(exitCode, 0) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("Loading QML engine")));
    // The library was completed and saved before the end.
    EXPECT_EQ(readLibrary(other).value(workspaceId).name, QStringLiteral("Collections"));
}

namespace {

// Fills `folder` with `count` different archives, each a shipped material
// package with bytes of its own after the archive's end (the content hash
// tells them apart), last written an hour ago so that they count as settled.
void fillWithArchives(const QString& folder, int count)
{
    // The ASSERTs end this helper alone; the calling test goes on after a failure here, though it
    // is already marked as failed.
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile shipped(QStringLiteral(TEV_BINARY_DIR "/bin/Resources/assets/Materials/Basics/tiles.vgrar"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QByteArray archive = shipped.readAll();
    const QDateTime settled = QDateTime::currentDateTime().addSecs(-3600);
    for (int index = 0; index < count; ++index) {
        QFile file(QDir(folder).filePath(QStringLiteral("tiles_%1.vgrar").arg(index)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The folder's path and the index make the tail. The path is needed because both folders
        // hold a tiles_0.vgrar, which would otherwise have the same content and so the same hash.
        file.write(archive + folder.toUtf8() + QByteArray::number(index));
        ASSERT_TRUE(file.setFileTime(settled, QFileDevice::FileModificationTime));
    }
}

} // namespace

// The early exits end while much is pending: the discoveries of many starter
// materials may still run as the library closes, and the linked-folder
// watcher has a large folder queued. The watcher goes first, with what it had
// queued; the library keeps the linked folder, the teardown ends in order.
TEST(ProgramLibrary, EarlyExitsEndInOrderWhileTheWatcherHasALargeFolderQueued)
{
    QTemporaryDir folders;
    const QString materials = QDir(folders.path()).filePath(QStringLiteral("Materials"));
    const QString linked = QDir(folders.path()).filePath(QStringLiteral("Linked"));
    // The sizes keep both kinds of work unfinished at the exit: 40 materials to discover and 100
    // archives for the watcher. Small folders might be done before the program ends.
    fillWithArchives(QDir(materials).filePath(QStringLiteral("Basics")), 40);
    fillWithArchives(linked, 100);
    const QString configuration = QDir(folders.path()).filePath(QStringLiteral("resources.json"));
    QFile file(configuration);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{
                                 {QStringLiteral("defaultMaterialsPath"), materials},
                                 {QStringLiteral("linkedLocalFolders"),
                                  QJsonArray{QJsonObject{{QStringLiteral("path"), linked},
                                                         {QStringLiteral("displayName"), QStringLiteral("Scans")},
                                                         {QStringLiteral("recursive"), false}}}},
                             })
                   .toJson());
    file.close();
    const QString exported = QDir(folders.path()).filePath(QStringLiteral("exported.json"));

    ProgramHome home;
    // The silent configuration first, then an export from the library it left.
    const QList<QStringList> runs{{QStringLiteral("--resources-config-file-silent"), configuration},
                                  {QStringLiteral("-e"), exported}};
    for (const QStringList& arguments : runs) {
        ProgramProcess program(home);
        // No quit-after is passed here: these starts must end by themselves. A start that went on
        // to its window would run into the timeout, which is a minute here, half the usual limit.
        program.start(QStringList{QStringLiteral("-r"), ProgramProcess::testResourcesFolder()} + arguments);
        ASSERT_TRUE(program.waitForExit(60000)) << arguments.first().toStdString() << "\n" << program.output().toStdString();
        const QString output = program.output();
        EXPECT_EQ(program.exitCode(), 0) << output.toStdString();
        EXPECT_FALSE(output.contains(QStringLiteral("Loading QML engine")));
        const int unregister = output.indexOf(QStringLiteral("Unregister Instance..."));
        // Needed for the next check to mean something: if the first message were missing, its
        // position would be -1 and a "Remove PID" anywhere would count as coming after it.
        EXPECT_GE(unregister, 0) << output.toStdString();
        EXPECT_GT(output.indexOf(QStringLiteral("Remove PID")), unregister) << output.toStdString();
        // The watcher went with its synchronisation still queued: none ran
        // in the turns of the event loop the closing library took.
        EXPECT_FALSE(output.contains(QStringLiteral("syncCollection(): ") + QUrl::fromLocalFile(linked).toString()))
            << output.toStdString();

        const QMap<QString, LibraryAsset> library = readLibrary(home);
        const QStringList localFolders = library.value(QStringLiteral("collection://linkedfolders")).members;
        // Exactly one after both runs, so the second start did not add the folder again. The
        // ASSERT also protects the calls to first() below, which must not be made on an empty
        // list.
        ASSERT_EQ(localFolders.size(), 1) << arguments.first().toStdString();
        EXPECT_EQ(library.value(localFolders.first()).name, QStringLiteral("Scans"));
        EXPECT_EQ(library.value(localFolders.first()).folderUrl, QUrl::fromLocalFile(linked).toString());
    }
    QFile written(exported);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QJsonArray folderList =
        QJsonDocument::fromJson(written.readAll()).object()[QStringLiteral("linkedLocalFolders")].toArray();
    ASSERT_EQ(folderList.size(), 1);
    // Closes the circle: the path went from the configuration into the library as a URL and must
    // come out of the export as the same plain path.
    EXPECT_EQ(folderList.first()[QStringLiteral("path")].toString(), linked);
}

TEST(ProgramLibrary, AnUnusableDataFolderIsReportedAndTheProgramStillEnds)
{
    ProgramHome home;
    // A file where the data folder's parent should be: nothing can be written.
    QFile blocker(QDir(home.path()).filePath(QStringLiteral("data/Quorvane")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    int exitCode = -100;
    const QString output = runToTheEnd(home, {}, &exitCode);
    // A data folder that can't be used is reported in the log and not through the exit code: the
    // window still opens and the run ends normally.
    EXPECT_EQ(exitCode, 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("setAssetsBackupPath(): Cannot create folder "))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("Failed to save the asset database: "))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("Exit hook: shut the built-in filters down")));
    EXPECT_TRUE(output.contains(QStringLiteral("Remove PID")));
}

TEST(ProgramLibrary, TheDispatcherThreadRunsWhileTheWindowIsOpen)
{
    ProgramHome home;
    ProgramProcess program(home);
    // The long quit-after keeps the program alive while its threads are read; kill() ends it
    // without waiting for that.
    program.start({QStringLiteral("-r"), ProgramProcess::testResourcesFolder(), QStringLiteral("quit-after=15000")});
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("test window: Main.qml"), runTimeoutMs))
        << program.output().toStdString();
    QStringList threads;
    // Linux lists a process's threads as folders under /proc/<pid>/task, and the comm file in each
    // holds the thread's name.
    const QString tasks = QStringLiteral("/proc/%1/task").arg(program.pid());
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + QLatin1Char('/') + task + QStringLiteral("/comm"));
        // A thread may end between the listing and this open; it is then skipped. The kernel adds
        // a line break to the name, hence trimmed(), and cuts names to 15 characters, which the 13
        // of "AsyncDispatch" stay within.
        if (comm.open(QIODevice::ReadOnly))
            threads << QString::fromUtf8(comm.readAll()).trimmed();
    }
    EXPECT_TRUE(threads.contains(QStringLiteral("AsyncDispatch"))) << threads.join(',').toStdString();
    program.kill();
}

// A library file past the size a library may hold is not read: the fail-safe
// window opens with that reason (not the one of an incompatible version),
// and the file is left for the user.
TEST(ProgramLibrary, ALibraryTooLargeToOpenShowsTheFailSafeWindowWithThatReason)
{
    ProgramHome home;
    // The program has not run in this home, so the folder is made here for the planted file.
    ASSERT_TRUE(QDir().mkpath(home.dataFolder()));
    QFile database(databasePath(home));
    ASSERT_TRUE(database.open(QIODevice::WriteOnly));
    database.write("{\"CrucivelObject\":");
    // Sparse: the size alone decides. The limit is 256 MiB.
    const qint64 limit = 256 * 1024 * 1024;
    // One byte past the limit, 268435457 against 268435456, so the test also pins the boundary and
    // not just some very large size.
    const qint64 size = limit + 1;
    ASSERT_TRUE(database.resize(size));
    database.close();

    // The helper requires status 0, so the fail-safe window counts as a regular end of the run.
    const QString output = runToTheEnd(home);
    EXPECT_TRUE(output.contains(QStringLiteral("Failed to load asset database: %1 holds %2 bytes, more than the %3 a "
                                               "library may hold.")
                                    .arg(databasePath(home))
                                    .arg(size)
                                    .arg(limit)))
        << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral(
        "Tev::CrucGUI::GUI::run(): Showing database failsafe window: the library is too large to open")))
        << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("test window: DatabaseFailSafe.qml"))) << output.toStdString();
    // An unchanged size shows that the exit did not save an empty library over the file, which
    // would be far smaller.
    EXPECT_EQ(QFileInfo(databasePath(home)).size(), size);
}

TEST(ProgramLibrary, AForeignLibraryShowsTheFailSafeWindowAndStaysAsItWas)
{
    ProgramHome home;
    ASSERT_TRUE(QDir().mkpath(home.dataFolder()));
    // Well-formed JSON with an unknown top member: the parser accepts it, so the refusal has to
    // come from the check of its content.
    const QByteArray foreign("{\"SomethingElse\":{\"Fields\":{}}}");
    QFile database(databasePath(home));
    ASSERT_TRUE(database.open(QIODevice::WriteOnly));
    database.write(foreign);
    database.close();

    const QString output = runToTheEnd(home);
    // Under the asset library's category, which the project classes write to as well.
    EXPECT_TRUE(output.contains(
        QStringLiteral("[ERROR][AssetsAssetDatabaseService]Failed to load asset database. Please report the issue!")))
        << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("test window: DatabaseFailSafe.qml"))) << output.toStdString();
    // Without a library nothing was completed, and the file is left for the user.
    EXPECT_FALSE(output.contains(QStringLiteral("builtin filter categories")));
    ASSERT_TRUE(database.open(QIODevice::ReadOnly));
    // Compared byte for byte, since even the same content saved in another layout would mean that
    // the program wrote to the file.
    EXPECT_EQ(database.readAll(), foreign);
}

// A library whose top object names "assets" twice, the real list first and an
// empty one after it, reads two ways; read as its last list it would be
// saved as an empty library over the user's. The fail-safe window opens and
// the file stays as it was, every asset in it.
TEST(ProgramLibrary, ALibraryThatReadsTwoWaysShowsTheFailSafeWindowAndStaysAsItWas)
{
    ProgramHome home;
    runToTheEnd(home);
    const QMap<QString, LibraryAsset> before = readLibrary(home);
    // Without assets in the first list, the doubled member would hold two empty lists and the test
    // would say nothing about losing them.
    ASSERT_FALSE(before.isEmpty());

    QFile database(databasePath(home));
    ASSERT_TRUE(database.open(QIODevice::ReadOnly));
    const QJsonObject root = QJsonDocument::fromJson(database.readAll()).object();
    database.close();
    const QJsonObject assetsField = root[QStringLiteral("CrucivelObject")][QStringLiteral("Fields")]
                                        [QStringLiteral("assets")].toObject();
    ASSERT_FALSE(assetsField.isEmpty());
    // The compact text writes members in key order, so the field's own text
    // is found in the document's.
    QByteArray text = QJsonDocument(root).toJson(QJsonDocument::Compact);
    // Includes the whole list and not just the key, so the search can't stop at some other
    // "assets" deeper in the document.
    const QByteArray member = "\"assets\":" + QJsonDocument(assetsField).toJson(QJsonDocument::Compact);
    const int at = text.indexOf(member);
    // A miss would give -1, and the insert would then land at a wrong place in the text.
    ASSERT_GE(at, 0);
    // A copy that keeps the class name and empties only the list, so the second member is just as
    // readable as the first.
    QJsonObject emptyField = assetsField;
    emptyField[QStringLiteral("value")] = QJsonArray();
    // Done on the text because a QJsonObject can't hold a key twice. The result reads
    // "assets":{full},"assets":{empty}, and a parser that keeps the last one would see no assets
    // at all.
    text.insert(at + member.size(), ",\"assets\":" + QJsonDocument(emptyField).toJson(QJsonDocument::Compact));
    ASSERT_TRUE(database.open(QIODevice::WriteOnly | QIODevice::Truncate));
    database.write(text);
    database.close();

    const QString output = runToTheEnd(home);
    EXPECT_TRUE(output.contains(QStringLiteral("an object names one member twice, so the file reads two ways")))
        << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("test window: DatabaseFailSafe.qml"))) << output.toStdString();
    ASSERT_TRUE(database.open(QIODevice::ReadOnly));
    // Compared with the doubled text that was planted, not with the library of the first run, so
    // both lists must still be in the file.
    EXPECT_EQ(database.readAll(), text);
}
