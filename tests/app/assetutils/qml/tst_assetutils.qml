import QtQuick 2.12
import QtTest 1.12
import QQtBase 1.0
import QQCrucivel 1.0

TestCase {
    name: "AssetUtils"
    when: windowShown

    QQFileInfo { id: fileInfo }
    QQLauncherLink { id: launcher }
    SignalSpy { id: pathSpy; target: fileInfo; signalName: "filePathChanged" }

    // Runs before every test function, on the untouched database.
    function initTestCase() {
        verify(!fixture.exists("collection://crucivelworkspace"))
        var first = AssetUtils.getDefaultLibraryCollectionRef()
        verify(first !== null)
        compare(fixture.idOf(first), "collection://crucivelworkspace")
        verify(fixture.exists("collection://crucivelworkspace"))
        var second = AssetUtils.getDefaultLibraryCollectionRef()
        verify(second === first)
    }

    function test_getters() {
        compare(fixture.idOf(AssetUtils.getCustomExportPresetsCollectionRef()), "collection://customExportPresets")
        compare(AssetUtils.getVendamatLauncherCollectionPath(), "launcher_link")
        compare(AssetUtils.getVendamatLauncherCollectionUrl().toString(), "collection://vendamat/launcher_link")
        verify(AssetUtils.getWorkflowsCollectionRef() === null)
    }

    function test_compareAssetRefs_data() {
        return [
            { tag: "same", a: "library", b: "library", equal: true },
            { tag: "other", a: "library", b: "linked", equal: false },
            { tag: "null second", a: "library", b: "", equal: false },
            { tag: "both null", a: "", b: "", equal: true },
        ]
    }
    function test_compareAssetRefs(data) {
        function ref(which) {
            return which === "library" ? AssetUtils.getDefaultLibraryCollectionRef()
                 : which === "linked" ? AssetUtils.getLinkedFoldersCollectionRef() : null
        }
        compare(AssetUtils.compareAssetRefs(ref(data.a), ref(data.b)), data.equal)
    }

    function test_materialCounts() {
        var top = fixture.collectionOf("qml top", fixture.archiveUrl("counts/wood.vgrar", "Wood", 2))
        var sub = fixture.collectionOf("qml sub", fixture.archiveUrl("counts/metal.vgrar", "Metal", 3))
        AssetUtils.addAssetToCollection(top, sub)
        compare(AssetUtils.getMaterialCountInCollection(top), 2)
        compare(AssetUtils.getMaterialCountInCollection(top, true), 5)
        compare(AssetUtils.getMaterialCountInCollection(null), 0)
        compare(AssetUtils.getAssetIndexInCollection(top, sub), 2)
        verify(AssetUtils.collectionContainsAsset(top, sub))
        verify(AssetUtils.getParentRef(sub, top) === top)
    }

    function test_subCollections() {
        var parent = fixture.collectionOf("qml parent", "")
        var wood = AssetUtils.addSubCollection(parent, "Wood")
        verify(wood !== null)
        verify(AssetUtils.addSubCollection(parent, "Wood") === wood)
        var lower = AssetUtils.addSubCollection(parent, "wood")
        verify(!AssetUtils.compareAssetRefs(lower, wood))
        verify(AssetUtils.addSubCollection(parent, "") === null)
        compare(fixture.assetCount(parent), 2)
    }

    function test_addOrMoveCollectionContent() {
        var source = fixture.collectionOf("qml source", fixture.archiveUrl("move/wood.vgrar", "Wood", 2))
        var unrelated = fixture.collectionOf("qml unrelated", "")
        var child = AssetUtils.addSubCollection(source, "Child")
        AssetUtils.addOrMoveCollectionContent(source, unrelated)
        compare(AssetUtils.getMaterialCountInCollection(unrelated), 2)
        compare(AssetUtils.getMaterialCountInCollection(source), 2)
        AssetUtils.addOrMoveCollectionContent(source, child)
        compare(AssetUtils.getMaterialCountInCollection(child), 2)
        compare(AssetUtils.getMaterialCountInCollection(source), 0)
        compare(fixture.assetCount(source), 1)
    }

    function test_addFilesAndBoard() {
        var target = fixture.collectionOf("qml files", "")
        var files = [fixture.archiveUrl("files/wood.vgrar", "Wood", 2),
                     fixture.folderUrl("files/more"),
                     fixture.imageUrl("files/photo.png")]
        fixture.archiveUrl("files/more/metal.vgrar", "Metal", 3)
        compare(AssetUtils.addFilesToCollection(target, files), 2)
        tryVerify(function() { return fixture.assetCount(target) === 5 }, 20000)
        compare(AssetUtils.addFilesToCollection(null, files), 0)

        var board = "file://" + fixture.workingFolder() + "/empty-board.jpg"
        AssetUtils.exportCollectionBoard(fixture.collectionOf("qml empty", ""), board)
        verify(!fixture.fileExists(board))
    }

    function test_linkedFoldersAndProjects() {
        var parent = AssetUtils.getLinkedFoldersCollectionRef()
        var wood = AssetUtils.addLinkedCollection(parent, "", fixture.folderUrl("linked/Wood"), false)
        verify(wood !== null)
        verify(AssetUtils.addLinkedCollection(parent, "", fixture.folderUrl("linked/Wood"), false) === wood)
        verify(AssetUtils.addLinkedCollection(parent, "", fixture.folderUrl("linked/Wood"), true) === null)
        verify(AssetUtils.addLinkedCollection(null, "Wood", fixture.folderUrl("linked/Wood"), false) === null)
        verify(AssetUtils.createProject("P", "", "", null) === null)
    }

    function test_fileInfo() {
        var written = fixture.workingFolder() + "/./missing.png"
        fileInfo.filePath = written
        fileInfo.filePath = written
        compare(pathSpy.count, 1)
        compare(fileInfo.filePath, written)
        compare(fileInfo.fileName(), "missing.png")
        compare(fileInfo.suffix(), "png")
        verify(!fileInfo.exists())
        compare(fileInfo.size(), 0)
        verify(fileInfo.isAbsolute())
    }

    function test_launcherImport() {
        var url = fixture.archiveUrl("launcher/wood.vgrar", "Wood", 2)
        launcher.importUrls([url])
        compare(launcher.debugLog, ["Got URLs from Sorbex launcher:", url])
        var collection = AssetUtils.getVendamatLauncherCollectionRef()
        tryVerify(function() { return fixture.assetCount(collection) === 2 }, 20000)
        launcher.importUrls([])
        compare(launcher.debugLog, ["Got URLs from Sorbex launcher:"])
    }
}
