// The main window of the desktop program: the four labs with their side
// panels, the 3D and 2D views of the current material in the middle.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Dialogs 1.3
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import QtQml 2.15
import QQCrucivel 1.0
import "../../Sorbex"
import Sorbex 1.0 as Library
import Components 1.0
import Create 1.0
import Popups 1.0
import Project 1.0
import Settings 1.0
import Style 1.0 as AppStyle
import Utils 1.0
import "Panels" as Panels
import "qrc:/crucgui/Thumbnails" as Thumbnails

ApplicationWindow {
    id: mainWindow
    objectName: "mainWindow"
    title: GUIApp.applicationDecoratedName
    width: 1600
    height: 900
    minimumWidth: 1024
    minimumHeight: 640
    color: "#202020"

    // 0: 3D only, 1: 2D only, 2: both side by side.
    property int viewPhase: 0
    property bool closeRequestedWhileStarting: false
    // Why the document's stack could not be opened: said in red when told.
    readonly property string stackOpenRefusal: Session.document ? Session.document.openRefusal : ""
    onStackOpenRefusalChanged: {
        if (stackOpenRefusal !== "")
            messaging.show(stackOpenRefusal, true);
    }
    // Set once the unsaved work has been kept or let go: the close goes on.
    // The answer holds for that Quit and that work only: an edit since, a
    // Cancel further on or an export that fails before the end takes it back.
    property bool closeApproved: false
    // Set once the export running at the close has been finished or dropped.
    property bool exportSettled: false
    // The RESOURCES panel's collection, kept while the panel is closed.
    property var resourcesCollectionRef: AssetUtils.getDefaultLibraryCollectionRef()
    // What RESOURCES' grid lists, kept while the panel is closed (a lab
    // change makes it anew).
    property int resourcesTypeIndex: 0
    // A photograph of the library opened from another lab: it goes into
    // Create's stack once that lab shows.
    property string photographAwaitingCreate: ""
    // While the resources window is open the panel is not docked.
    property bool resourcesUndocked: false
    // The material the colour-extraction panel works on.
    property var colorExtractionRef: null
    // The height the user gave the material library, and the one it takes:
    // never more than the style's share of the window.
    property int materialLibraryHeight: AppStyle.Style.materialLibraryHeight
    readonly property int materialLibraryShownHeight: Math.max(AppStyle.Style.materialLibraryMinimumHeight,
        Math.min(materialLibraryHeight, Math.floor(height * AppStyle.Style.materialLibraryMaximumHeightRatio)))
    readonly property int currentLab: labManager.currentLab
    // The exponent of the views' resolution; the automatic choice is 1024.
    readonly property int viewportLogResolution: appSettings.settings && appSettings.settings.viewportLogResolution > 0
                                                 ? appSettings.settings.viewportLogResolution : 10
    // Create shows the stack the layer panel edits and exports; the other
    // labs show the session's document through the monitoring renderer.
    readonly property bool showsStack: currentLab === labManager.createLab
    readonly property var viewOutputs: showsStack ? stackDocument.outputs : monitoringRenderer.outputs
    readonly property bool viewportEmpty: showsStack ? stackDocument.outputCount === 0
                                                     : monitoringOutputCount === 0
    property int monitoringOutputCount: 0
    // What the asset items of this window ask for their thumbnails.
    readonly property var thumbnailGenerator: thumbnailGeneratorItem
    readonly property var labs: [
        { name: "Explore",
          left: ["RESOURCES", "VIEWER SETTINGS", "CHANNEL SETTINGS"], sticky: 1, right: ["TWEAK", "EXPORT"] },
        { name: "Create",
          left: ["RESOURCES", "FILTERS", "VIEWER SETTINGS", "CHANNEL SETTINGS"], sticky: 2, right: ["LAYERS", "EXPORT"] },
        { name: "Devazir",
          left: ["RESOURCES", "VIEWER SETTINGS", "CHANNEL SETTINGS"], sticky: 1, right: ["COLOR EXTRACTION", "EXPORT"] },
        { name: "Manage",
          left: ["RESOURCES", "VIEWER SETTINGS", "CHANNEL SETTINGS"], sticky: 1, right: ["METADATA", "EXPORT"] }
    ]
    readonly property var panelIcons: ({
        "RESOURCES": "R", "FILTERS": "F", "VIEWER SETTINGS": "V", "CHANNEL SETTINGS": "C", "TWEAK": "T",
        "EXPORT": "E", "LAYERS": "L", "COLOR EXTRACTION": "X", "METADATA": "M"
    })

    function panelComponent(name) {
        if (name === "LAYERS")
            return layersComponent;
        if (name === "EXPORT")
            return exportComponent;
        if (name === "RESOURCES")
            return resourcesComponent;
        if (name === "FILTERS")
            return filtersComponent;
        if (name === "TWEAK")
            return tweakComponent;
        if (name === "VIEWER SETTINGS")
            return viewerSettingsComponent;
        if (name === "CHANNEL SETTINGS")
            return channelSettingsComponent;
        if (name === "METADATA")
            return metadataComponent;
        if (name === "COLOR EXTRACTION")
            return colorExtractionComponent;
        return null;
    }

    function descriptors(names) {
        var result = [];
        for (var i = 0; i < names.length; ++i) {
            var name = names[i];
            result.push({ name: name, icon: panelIcons[name], component: panelComponent(name),
                          enable: panelEnabled(name) });
        }
        return result;
    }

    function panelEnabled(name) {
        if (name === "TWEAK")
            return !viewportEmpty;
        if (name === "RESOURCES")
            return !resourcesUndocked;
        return true;
    }

    // The first panel of the list that may open; none when all are disabled.
    function firstEnabled(names) {
        for (var i = 0; i < names.length; ++i)
            if (panelEnabled(names[i]))
                return names[i];
        return "";
    }

    // The usage event of the panels that report being opened.
    readonly property var panelUsageLabels: ({
        "RESOURCES": "mymaterials", "TWEAK": "baseMaterialSettings", "VIEWER SETTINGS": "viewSettings",
        "FILTERS": "filters", "COLOR EXTRACTION": "color_extract"
    })

    function panelShown(name) {
        var label = panelUsageLabels[name];
        if (label)
            Analytics.eventPush("panels", "open", label);
    }

    // The usage events of a start.
    function pushLaunchEvents() {
        Analytics.eventPush("Global", "Launch");
        var gpu = GUIApp.gpuInfo;
        var gpuActions = ["Vendor", "Renderer", "Memory", "Memory_String"];
        for (var i = 0; i < gpuActions.length; ++i)
            Analytics.eventPush("GPU", gpuActions[i], gpu[i]);
        Analytics.eventPush("Global", "Version", GUIApp.applicationVersion);
        Analytics.eventPush("Global", "OSVersion", GUIApp.osVersion);
    }

    function togglePanel(host, name) {
        host.openPanel = host.openPanel === name ? "" : name;
    }

    function importPhotographs() {
        if (labManager.currentLab !== labManager.createLab)
            labManager.requestLabChange(labManager.createLab);
        imageFileDialog.open();
    }

    // Opens the project and remembers it for the next start; false when the
    // reference names no project.
    function openProject(projectRef) {
        Session.projectRef = projectRef;
        if (!Session.projectRef)
            return false;
        projectOpened(projectRef);
        return true;
    }

    // Remembers the open project for the next start; the Create lab gets an
    // empty stack when the project shows nothing yet.
    function projectOpened(projectRef) {
        if (appSettings.settings) {
            appSettings.settings.lastOpenedProjectId = AssetUtils.getAssetReferenceId(projectRef);
            appSettings.saveToDisk();
        }
        if (!Session.document || !Session.document.tweakedAssetTmpRef)
            Session.createEmptyTree();
    }

    function showWelcomeScreen(noAutoClose) {
        welcomeScreen.noAutoClose = noAutoClose;
        welcomeScreen.open();
    }

    function undo() {
        if (labManager.currentLab !== labManager.exploreLab && labManager.currentLab !== labManager.createLab)
            return;
        if (Session.projectRef)
            Session.undo();
        else
            stackDocument.undo();
        evaluateEdited();
    }

    function redo() {
        if (labManager.currentLab !== labManager.exploreLab && labManager.currentLab !== labManager.createLab)
            return;
        if (Session.projectRef)
            Session.redo();
        else
            stackDocument.redo();
        evaluateEdited();
    }

    // A material the user opens from the library. In Create a stack takes
    // the place of the one shown, whose unsaved work is asked about first,
    // as at Quit: opened at once, the edits were lost without a word.
    function activateMaterial(assetRef, collectionRef) {
        if (labManager.currentLab === labManager.createLab && isStack(assetRef))
            unsavedWork.whenWorkIsKept(function() { openMaterial(assetRef, collectionRef); });
        else
            openMaterial(assetRef, collectionRef);
    }

    function isStack(assetRef) {
        activatedAsset.assetRef = assetRef;
        var stack = activatedAsset.type === QQAssetInfo.TREE;
        activatedAsset.assetRef = null;
        return stack;
    }

    function openMaterial(assetRef, collectionRef) {
        var photograph = photographUrlOf(assetRef);
        if (photograph !== "") {
            openPhotograph(photograph);
            return;
        }
        Session.updateDocumentRequested(assetRef, collectionRef, true, false);
    }

    // The file of an image of the library, "" for any other asset.
    function photographUrlOf(assetRef) {
        activatedAsset.assetRef = assetRef;
        var url = activatedAsset.type === QQAssetInfo.IMAGE ? activatedAsset.fileUrl.toString() : "";
        activatedAsset.assetRef = null;
        return url;
    }
    QQAssetInfo {
        id: activatedAsset
    }

    // An image of the library opened: Create's stack takes it as it takes a
    // photograph dropped on the view.
    function openPhotograph(url) {
        if (labManager.currentLab !== labManager.createLab) {
            photographAwaitingCreate = url;
            labManager.requestLabChange(labManager.createLab);
            return;
        }
        insertPhotographs([url]);
    }

    function insertPhotographs(urls) {
        if (!stackDocument.tempPresetRef)
            stackDocument.createEmptyStack();
        rightHost.openPanel = "LAYERS";
        Qt.callLater(function() {
            var panel = mainWindow.layersPanel();
            if (panel)
                panel.importUrls(urls);
        });
    }

    // A drop of files, a material or a filter on the views: into the stack in
    // Create, into the current collection in Explore, nowhere in the other
    // labs or while the lab changes.
    function handleViewportDrop(drop) {
        if (labManager.changing)
            return;
        var assetRef = drop.source && drop.source.assetRef ? drop.source.assetRef : null;
        var fromAsset = assetRef && (drop.keys.indexOf(Library.DragKeys.material) >= 0 || drop.keys.indexOf(Library.DragKeys.filter) >= 0);
        var urls = [];
        if (!fromAsset && drop.hasUrls)
            for (var i = 0; i < drop.urls.length; ++i)
                urls.push(drop.urls[i].toString());
        if (!fromAsset && urls.length === 0)
            return;
        if (labManager.currentLab === labManager.createLab) {
            if (!stackDocument.tempPresetRef)
                stackDocument.createEmptyStack();
            rightHost.openPanel = "LAYERS";
            if (fromAsset)
                layersPanel().insertAssetFromViewport(assetRef);
            else
                layersPanel().insertUrlsFromViewport(urls);
            drop.accept();
        } else if (labManager.currentLab === labManager.exploreLab) {
            drop.accept();
            if (!collectionShownIsEditable()) {
                // A state of normal use (the starter materials shown last):
                // the user is told, nothing is logged as a fault.
                messaging.show(fromAsset ? qsTr("The material was not added: the collection shown takes none. "
                                                + "Choose one of your collections in RESOURCES.")
                                         : qsTr("The files were not added: the collection shown takes none. "
                                                + "Choose one of your collections in RESOURCES."), false);
                return;
            }
            if (fromAsset)
                addAssetToCurrentCollection(assetRef);
            else {
                Analytics.eventPush("import", "ViewportDragAndDrop", "", urls.length);
                if (addUrlsToCurrentCollection(urls) === 0)
                    messaging.show(qsTr("Nothing was added: a collection takes materials (.vgrar files) "
                                        + "and images, once each."), false);
            }
        }
    }

    function resourcesPanel() {
        if (resourcesUndocked)
            return resourcesWindow.panel;
        return leftHost.openPanel === "RESOURCES" ? leftHost.panelItem : null;
    }

    // The user's collections take files and materials; the starter
    // materials and the linked folders do not.
    function currentCollectionIsEditable() {
        return collectionIsEditable(resourcesCollectionRef);
    }

    function collectionIsEditable(collectionRef) {
        var root = AssetUtils.getDefaultLibraryCollectionRef();
        return !!collectionRef && !!root && (AssetUtils.compareAssetRefs(collectionRef, root)
                                             || AssetUtils.isAssetRefChildOfParentRef(collectionRef, root));
    }

    // Where a saved stack goes: the document's collection, else the one
    // RESOURCES shows, when they take materials; else the user's library.
    readonly property var stackCollectionRef: {
        var documentCollection = Session.document ? Session.document.collectionRef : null;
        if (collectionIsEditable(documentCollection))
            return documentCollection;
        if (collectionIsEditable(resourcesCollectionRef))
            return resourcesCollectionRef;
        return AssetUtils.getDefaultLibraryCollectionRef();
    }

    // A refused save says why when the save knows it (a folder another user
    // can change, say); the log is not where the user looks.
    function stackNotSaved(failure) {
        messaging.show(failure ? qsTr("The stack could not be saved: %1").arg(failure)
                               : qsTr("The stack could not be saved."), true);
    }

    // A stack saved from LAYERS becomes the document: it is no longer
    // unsaved work, and the collection shows it.
    function stackSaved(treeRef, collectionRef, failure) {
        if (!treeRef) {
            stackNotSaved(failure);
            return;
        }
        if (Session.projectRef)
            openMaterial(treeRef, collectionRef);
    }

    // SIGTERM: the end of Quit without the question; a stack never saved
    // goes to the user's materials first.
    function endWithoutQuestion() {
        unsavedWork.saveThen(function() {
            mainWindow.closeApproved = true;
            mainWindow.exportSettled = true;
            mainWindow.close();
        });
    }

    // The Quit stops short of the end: the window is as before it, and the
    // next Quit asks again.
    function quitStopped() {
        closeApproved = false;
        exportSettled = false;
    }

    // Whether the collection RESOURCES shows (open or not) takes files and
    // materials.
    function collectionShownIsEditable() {
        var panel = resourcesPanel();
        return panel ? panel.currentIsEditable : currentCollectionIsEditable();
    }

    function addUrlsToCurrentCollection(urls) {
        var panel = resourcesPanel();
        if (panel)
            return panel.addUrls(urls);
        if (!currentCollectionIsEditable())
            return 0;
        var archives = AssetUtils.addFilesToCollection(resourcesCollectionRef, urls, true);
        var images = AssetUtils.addImagesToCollection(resourcesCollectionRef, urls);
        // As the open panel does: the grid shows the images when it opens.
        if (images > 0 && resourcesTypeIndex < 2)
            resourcesTypeIndex = archives > 0 ? 3 : 2;
        return archives + images;
    }

    function addAssetToCurrentCollection(assetRef) {
        var panel = resourcesPanel();
        if (panel) {
            panel.addAsset(assetRef);
        } else if (currentCollectionIsEditable()) {
            AssetUtils.addAssetToCollection(resourcesCollectionRef, assetRef);
        }
    }

    function undockResources() {
        if (leftHost.openPanel === "RESOURCES")
            leftHost.openPanel = "";
        resourcesUndocked = true;
        resourcesWindow.panel.currentCollectionRef = resourcesCollectionRef;
        resourcesWindow.panel.typeIndex = resourcesTypeIndex;
        resourcesWindow.show();
        panelShown("RESOURCES");
    }

    function layersPanel() {
        return rightHost.openPanel === "LAYERS" ? rightHost.panelItem : null;
    }

    // Keys go to the root item, which hands them to the viewers, whichever
    // view shows.
    onViewPhaseChanged: rootObject.forceActiveFocus()

    onClosing: {
        if (!closeApproved && unsavedWork.hasUnsavedLayers) {
            close.accepted = false;
            unsavedWork.whenWorkIsKept(function() {
                mainWindow.closeApproved = true;
                mainWindow.close();
            });
            return;
        }
        if (!exportSettled && runningExport.exporting) {
            close.accepted = false;
            runningExport.whenExportIsSettled(function() {
                mainWindow.exportSettled = true;
                mainWindow.close();
            });
            return;
        }
        if (!viewport3D.isDisplayReady && !closeRequestedWhileStarting) {
            closeRequestedWhileStarting = true;
            closeFallbackTimer.start();
            close.accepted = false;
            return;
        }
        appSettings.saveToDisk();
        Session.projectRef = null;
        Analytics.eventPush("Global", "Close");
    }

    Component.onCompleted: {
        flags = flags | Qt.WindowFullscreenButtonHint;
        GlobalScope.imageFileDialog = imageFileDialog;
        showMaximized();
        GUIApp.windowApplicationShown();
        // Once the window is on screen, the first photograph's render is
        // prepared while the user reads it.
        stackDocument.prepareFirstRenderOnceShown(mainWindow);
        pushLaunchEvents();
        var projectId = appSettings.settings ? appSettings.settings.lastOpenedProjectId : "";
        // The id reaches QML as an ArrayBuffer, which has a byte length only.
        var projectRef = projectId && projectId.byteLength > 0 ? AssetUtils.getAssetReferenceFromId(projectId) : null;
        if (!projectRef || !openProject(projectRef))
            showWelcomeScreen(true);
        leftHost.openPanel = labs[currentLab].left[0];
        rightHost.openPanel = firstEnabled(labs[currentLab].right);
    }

    QQUserSettings {
        id: appSettings
    }

    Binding {
        target: Session
        property: "currentLab"
        value: labManager.currentLab
    }
    Connections {
        target: Session
        function onEvaluationRequired(loadStrategy, saveStrategy) {
            if (labManager.currentLab === labManager.devazirLab && Session.document)
                mainWindow.colorExtractionRef = Session.document.assetRef;
            if (mainWindow.showsStack)
                stackDocument.requestEvaluation();
            else
                monitoringRenderer.requestEvaluation(EvaluationEnums.CancelRunningComputation, loadStrategy, saveStrategy);
        }
    }

    ViewportStrategies {
        id: strategies
    }

    // Evaluates the monitored asset again with the lab's cache strategies.
    function evaluateMonitored() {
        if (showsStack || !monitoringRenderer.assetRef)
            return;
        var chosen = strategies.cacheStrategies(currentLab, Session.hasTemporaryAssets);
        monitoringRenderer.requestEvaluation(EvaluationEnums.CancelRunningComputation, chosen.load, chosen.save);
    }

    // A value of the shown material changed (a tweak, an undo, a redo): the
    // running render finishes, then the material is computed again.
    function evaluateEdited() {
        if (showsStack)
            stackDocument.requestEvaluation();
        else if (monitoringRenderer.assetRef)
            monitoringRenderer.requestEvaluation(EvaluationEnums.FinishRunningComputation,
                                                 DiskCacheStrategyEnums.DoNotLoadCache,
                                                 DiskCacheStrategyEnums.DoNotSaveCache);
    }

    // The channels asked of the material changed: what runs is out of date.
    function evaluateAfterPolicySwitch() {
        if (showsStack)
            stackDocument.requestEvaluation();
        else if (monitoringRenderer.assetRef)
            monitoringRenderer.requestEvaluation(EvaluationEnums.CancelRunningComputation,
                                                 DiskCacheStrategyEnums.DoNotLoadCache,
                                                 DiskCacheStrategyEnums.DoNotSaveCache);
    }

    QQMonitoringRenderer {
        id: monitoringRenderer
        assetRef: !mainWindow.showsStack && Session.document ? Session.document.tweakedAssetTmpRef : null
        log2Res: mainWindow.viewportLogResolution
        onLog2ResChanged: mainWindow.evaluateMonitored()
        onAssetRefChanged: mainWindow.evaluateMonitored()
        onOutputsChanged: mainWindow.monitoringOutputCount = outputs ? outputs.rowCount() : 0
    }
    Binding {
        target: monitoringRenderer
        property: "userWorkflow"
        value: Session.userWorkflow
        when: !!Session.userWorkflow
        restoreMode: Binding.RestoreNone
    }

    Binding {
        target: SorbexBudgetManager
        property: "budgetMode"
        value: strategies.budgetMode(mainWindow.currentLab, mainWindow.viewportLogResolution)
    }

    // Out of sight; the captured frames are 512 pixels square.
    Thumbnails.ThumbnailGenerator {
        id: thumbnailGeneratorItem
        parent: mainWindow.contentItem
        x: -30000
        y: -30000
        width: 512 / Screen.devicePixelRatio
        height: 512 / Screen.devicePixelRatio
    }
    Binding {
        target: thumbnailGeneratorItem
        property: "userWorkflow"
        value: Session.userWorkflow
        when: !!Session.userWorkflow
        restoreMode: Binding.RestoreNone
    }

    UnsavedWorkGuard {
        id: unsavedWork
        documentRef: Session.document && Session.document.assetRef ? Session.document.assetRef
                                                                   : stackDocument.tempPresetRef
        tempPresetRef: stackDocument.tempPresetRef
        stackName: Session.document ? Session.document.exportName : ""
        collectionRef: mainWindow.stackCollectionRef
        undoStack: Session.document && Session.document.tweakedAssetTmpRef ? Session.document.undoStack
                                                                            : stackDocument.undoStack
        onSaveFailed: mainWindow.stackNotSaved(failure)
    }

    Connections {
        target: unsavedWork
        // Work done while the Quit waits (for its export) was not asked about.
        function onEdited() { mainWindow.closeApproved = false; }
    }

    RunningExportGuard {
        id: runningExport
        document: stackDocument
        onDeclined: mainWindow.quitStopped()
        onFailed: {
            mainWindow.quitStopped();
            messaging.show(qsTr("The program did not quit: the export \"%1\" did not end with its files written. %2")
                               .arg(name).arg(message), true);
        }
    }

    QQStackDocument {
        id: stackDocument
        objectName: "stackDocument"
        sourceRef: Session.document && Session.document.tweakedAssetTmpRef ? Session.document.tweakedAssetTmpRef : null
        log2Res: mainWindow.viewportLogResolution
    }
    // CHANNEL SETTINGS lists the channels of the stack Create shows, saved
    // or not.
    Binding {
        target: Session
        property: "unsavedStackRef"
        value: mainWindow.showsStack ? stackDocument.tempPresetRef : null
    }
    // The project's workflow chooses the channels the stack makes, shows and
    // exports.
    Binding {
        target: stackDocument
        property: "userWorkflow"
        value: Session.userWorkflow
        when: !!Session.userWorkflow
        restoreMode: Binding.RestoreNone
    }
    Connections {
        target: stackDocument
        function onFirstRenderChannels(surfaces) {
            viewport3D.takeStandInForms(surfaces);
            thumbnailGeneratorItem.warmUp(surfaces);
        }
        function onPhotographFitted(note) { messaging.show(note, false); }
    }
    // A material the engine could not render looks like another one (the
    // default sphere, a black image): the window says why.
    Connections {
        target: RenderRefusals
        function onRefused(message) { messaging.show(message, true); }
    }

    LabManager {
        id: labManager
        objectName: "labManager"
        onSignal_LabChangeRequested: {
            var leftOpen = leftHost.openPanel;
            var rightOpen = rightHost.openPanel;
            leftHost.openPanel = "";
            Qt.callLater(function() {
                if (labManager.currentLab === labManager.createLab && labIndex !== labManager.createLab)
                    viewer2D.clearTextureTool();
                labManager.acceptLabChange(labIndex);
                if (labIndex === labManager.devazirLab && Session.document && Session.reusingAnotherLabsDocument)
                    mainWindow.colorExtractionRef = Session.document.assetRef;
                var lab = mainWindow.labs[labIndex];
                leftHost.openPanel = lab.left.indexOf(leftOpen) >= 0 ? leftOpen : "";
                rightHost.openPanel = lab.right.indexOf(rightOpen) >= 0 && mainWindow.panelEnabled(rightOpen)
                                      ? rightOpen : mainWindow.firstEnabled(lab.right);
                var photograph = mainWindow.photographAwaitingCreate;
                mainWindow.photographAwaitingCreate = "";
                if (photograph !== "" && labIndex === labManager.createLab)
                    mainWindow.insertPhotographs([photograph]);
            });
        }
    }

    Timer {
        // A view that never gets ready does not keep the window open.
        id: closeFallbackTimer
        objectName: "closeFallbackTimer"
        interval: 10000
        onTriggered: mainWindow.close()
    }

    Connections {
        target: viewport3D
        function onIsDisplayReadyChanged() {
            if (viewport3D.isDisplayReady && mainWindow.closeRequestedWhileStarting)
                Qt.callLater(mainWindow.close);
        }
    }

    // Opens in the folder of the photographs chosen last.
    ImageFileDialog {
        id: imageFileDialog
        objectName: "imageFileDialog"
        title: qsTr("Please select an image file")
        nameFilters: Utils.imageNameFilters()
        onAccepted: {
            var urls = [];
            for (var i = 0; i < fileUrls.length; ++i)
                urls.push(fileUrls[i].toString());
            mainWindow.insertPhotographs(urls);
        }
    }

    // The log is copied into the chosen folder under a name of its own.
    FileDialog {
        id: logFileDialog
        title: qsTr("Export the log")
        selectFolder: true
        onAccepted: {
            var path = (fileUrl.toString() || folder.toString()).replace(/^file:\/\//, "");
            var failure = GUIApp.exportLogFileToPath(decodeURIComponent(path));
            if (failure === "")
                messaging.show(qsTr("The log was exported."), false);
            else
                messaging.show(qsTr("The log could not be exported: %1").arg(failure), true);
        }
    }

    FileMenu {
        id: fileMenu
        // The welcome screen's page asks the name and the workflow; the work
        // left is asked about once the user creates the project, so that the
        // page closed leaves everything as it was.
        onNewProjectRequested: mainWindow.showWelcomeScreen(false)
        onOpenProjectRequested: mainWindow.showWelcomeScreen(false)
        onImportPhotographsRequested: mainWindow.importPhotographs()
        onExportLogRequested: logFileDialog.open()
        onPreferencesRequested: preferencesPopup.open()
        onQuitRequested: mainWindow.close()
    }

    Component {
        id: layersComponent
        TreePanel {
            document: stackDocument
            undoStack: Session.document && Session.document.tweakedAssetTmpRef ? Session.document.undoStack
                                                                                : stackDocument.undoStack
            saveCollectionRef: mainWindow.stackCollectionRef
            documentRef: Session.document && Session.document.assetRef ? Session.document.assetRef : null
            documentName: Session.document ? Session.document.exportName : ""
            onStackSaved: mainWindow.stackSaved(treeRef, collectionRef, failure)
            onLayersAlreadySaved: messaging.show(qsTr("These layers are already saved as \"%1\": the library keeps them under that name.").arg(savedName), false)
            onImportPhotographsRequested: mainWindow.importPhotographs()
            onNothingImported: messaging.show(reasons !== "" ? qsTr("Nothing was imported. %1").arg(reasons)
                                                             : qsTr("Nothing was imported: the files are no images."), true)
            onSomeRefused: messaging.show(reasons, true)
            onTextureToolRequested: {
                if (mainWindow.viewPhase === 0)
                    mainWindow.viewPhase = 2;
                viewer2D.showTextureTool(kind, toolData);
            }
            onTextureToolWithdrawn: viewer2D.clearTextureTool()
        }
    }
    Component {
        id: exportComponent
        Panels.ExportPanel {
            document: stackDocument
            stackName: Session.document && Session.document.assetRef && Session.document.assetRef.scope === 0
                       ? Session.document.exportName : ""
            userSettings: appSettings
            collectionRef: mainWindow.resourcesCollectionRef
            onExported: messaging.show(message, !success)
        }
    }
    Component {
        id: resourcesComponent
        Panels.ResourcesPanel {
            // The type box settles on its first entry as it is made: only
            // what comes after is the user's.
            property bool typeRestored: false
            Component.onCompleted: {
                currentCollectionRef = mainWindow.resourcesCollectionRef;
                typeIndex = mainWindow.resourcesTypeIndex;
                typeRestored = true;
            }
            onCurrentCollectionRefChanged: mainWindow.resourcesCollectionRef = currentCollectionRef
            onTypeIndexChanged: if (typeRestored) mainWindow.resourcesTypeIndex = typeIndex
            onMaterialActivated: mainWindow.activateMaterial(assetRef, collectionRef)
            onFilesNotAdded: messaging.show(message, true)
            onUndockRequested: mainWindow.undockResources()
        }
    }
    Component {
        id: filtersComponent
        Panels.FilterPanel {
            onFilterActivated: {
                var layers = mainWindow.layersPanel();
                if (layers)
                    layers.insertAssetFromViewport(assetRef);
            }
        }
    }
    Component {
        id: tweakComponent
        Panels.MixPanel {
            onTweaked: mainWindow.evaluateEdited()
        }
    }
    Component {
        id: viewerSettingsComponent
        Panels.ViewPanel {}
    }
    Component {
        id: channelSettingsComponent
        Panels.ChannelActivationPanel {
            onComputationPolicySwitched: Qt.callLater(mainWindow.evaluateAfterPolicySwitch)
        }
    }
    Component {
        id: metadataComponent
        Panels.MetadataPanel {}
    }
    Component {
        id: colorExtractionComponent
        Panels.ColorExtractionPanel {
            materialRef: mainWindow.colorExtractionRef
            onMaterialActivated: mainWindow.activateMaterial(assetRef, collectionRef)
        }
    }

    header: ToolBar {
        objectName: "topBar"
        background: Rectangle { color: "#181818" }
        RowLayout {
            anchors.fill: parent
            spacing: 4
            ToolButton {
                objectName: "fileMenuButton"
                text: qsTr("File")
                onClicked: fileMenu.popup(this, 0, height)
            }
            Repeater {
                model: mainWindow.labs
                delegate: TabButton {
                    objectName: "labButton_" + modelData.name
                    focusPolicy: Qt.NoFocus
                    text: modelData.name
                    checkable: true
                    checked: labManager.currentLab === index
                    implicitWidth: 110
                    onClicked: {
                        checked = Qt.binding(function() { return labManager.currentLab === index; });
                        if (labManager.currentLab !== index)
                            labManager.requestLabChange(index);
                    }
                }
            }
            Item { Layout.fillWidth: true }
            ToolButton {
                objectName: "helpMenuButton"
                focusPolicy: Qt.NoFocus
                text: qsTr("Help")
                onClicked: helpMenu.popup(this, 0, height)
            }
            Repeater {
                model: ["3D", "2D", "3D && 2D"]
                delegate: ToolButton {
                    objectName: "viewPhaseButton_" + index
                    focusPolicy: Qt.NoFocus
                    text: modelData
                    checkable: true
                    checked: mainWindow.viewPhase === index
                    onClicked: {
                        mainWindow.viewPhase = index;
                        checked = Qt.binding(function() { return mainWindow.viewPhase === index; });
                    }
                }
            }
        }
    }

    Item {
        id: rootObject
        objectName: "rootObject"
        anchors.fill: parent
        focus: true

        Keys.forwardTo: [viewer2D.textureViewer]
        Keys.onPressed: {
            if (event.key === Qt.Key_Control) {
                KeysManager.controlPressed();
                event.accepted = true;
            } else if (event.key === Qt.Key_Shift) {
                KeysManager.shiftPressed();
                event.accepted = true;
            }
        }
        Keys.onReleased: {
            if (event.key === Qt.Key_Control) {
                KeysManager.controlReleased();
                event.accepted = true;
            } else if (event.key === Qt.Key_Shift) {
                KeysManager.shiftReleased();
                event.accepted = true;
            }
        }

        RowLayout {
            anchors.fill: parent
            spacing: 0

            ButtonBar {
                id: leftBar
                objectName: "leftBar"
                Layout.fillHeight: true
                panels: leftHost.panels
                stickyCount: mainWindow.labs[mainWindow.currentLab].sticky
                openPanel: leftHost.openPanel
                onPanelClicked: mainWindow.togglePanel(leftHost, name)
            }
            SidePanelHost {
                id: leftHost
                objectName: "leftPanel"
                Layout.fillHeight: true
                Layout.preferredWidth: implicitWidth
                panels: mainWindow.descriptors(mainWindow.labs[mainWindow.currentLab].left)
                onOpenPanelChanged: mainWindow.panelShown(openPanel)
            }

            ColumnLayout {
                id: centreColumn
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 0

            Item {
                id: viewArea
                objectName: "viewArea"
                Layout.fillWidth: true
                Layout.fillHeight: true

                Item {
                    id: container3D
                    objectName: "viewport3DContainer"
                    visible: mainWindow.viewPhase !== 1
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    anchors.left: parent.left
                    width: mainWindow.viewPhase === 2 ? parent.width / 2 : parent.width

                    SorbexViewportQt3D {
                        id: viewport3D
                        objectName: "viewport3D"
                        // Shaded as the project's workflow has its channels read.
                        renderingParams.workflowInfo.userWorkflow: Session.userWorkflow
                        // Sized by viewportResizer, which stands in for it while
                        // the container changes size.
                        outputs: mainWindow.viewOutputs
                        canReceiveInputs: true
                        axisVisible: false
                        fpsDisplay: DebugUtils.showDebug
                        // The view's own sphere until the user picks a mesh.
                        meshSource: appSettings.settings && appSettings.settings.meshChosenByUser
                                    ? appSettings.settings.meshPath : "qrc:/crucgui/meshes/sphere.obj"
                        environmentMapPath: appSettings.settings ? appSettings.settings.environmentMapPath : ""
                        // Turned by the mouse in the view as well: the setting
                        // follows, and a Binding keeps the setting's later
                        // changes reaching the view.
                        onEnvironmentRotationChanged: {
                            if (appSettings.settings && appSettings.settings.environmentRotation !== environmentRotation)
                                appSettings.settings.environmentRotation = environmentRotation;
                        }
                        // The view renders at most four shadow maps a frame: a
                        // larger batch would skip the rays beyond the fourth.
                        nbShadowsPerFrame: appSettings.settings && appSettings.settings.shaderShadowsEnabled
                                           && !viewportResizer.shadowsSuspended
                                           ? Math.min(4, appSettings.settings.shaderShadowsNumberPerFrame) : 0
                        environmentVisible: appSettings.settings ? appSettings.settings.environmentVisible : true
                        backgroundTopColor: appSettings.settings ? appSettings.settings.backgroundGradientTopColor
                                                                  : "#404040"
                        backgroundBottomColor: appSettings.settings
                                               ? appSettings.settings.backgroundGradientBottomColor : "#202020"
                        renderingParams.specularSamples: appSettings.settings
                                                         ? appSettings.settings.shaderNumberOfSamples : 16
                        renderingParams.environmentExposure: appSettings.settings
                                                             ? Math.pow(2, appSettings.settings.environmentLogExposure)
                                                             : 1
                        renderingParams.cameraFov: appSettings.settings ? appSettings.settings.cameraFov : 45
                        renderingParams.doubleSidedEnabled: appSettings.settings
                                                            ? appSettings.settings.shaderDoubleSidedEnabled : false
                        renderingParams.shadowsOpacity: appSettings.settings
                                                        ? appSettings.settings.shaderShadowsOpacity : 0
                        renderingParams.shadowsEnabled: appSettings.settings
                                                        ? appSettings.settings.shaderShadowsEnabled : false
                        renderingParams.textureOffset: appSettings.settings ? appSettings.settings.textureOffset
                                                                             : Qt.vector2d(0, 0)
                        renderingParams.textureRotation: appSettings.settings ? appSettings.settings.textureRotation
                                                                               : 0
                        renderingParams.textureScale: appSettings.settings ? appSettings.settings.textureScale
                                                                            : Qt.vector2d(1, 1)
                        renderingParams.displacementMethod: appSettings.settings
                                                            ? appSettings.settings.shaderDisplacementMode : 0
                        renderingParams.displacementStrength: appSettings.settings
                                                              ? appSettings.settings.shaderDisplacementAmplitude : 0
                        renderingParams.displacementQuality: appSettings.settings
                                                             ? appSettings.settings.shaderDisplacementQuality : 0
                        renderingParams.meshAOPath: appSettings.settings ? appSettings.settings.meshAOPath : ""
                        renderingParams.aoMixingMode: appSettings.settings ? appSettings.settings.meshAOMixingMode : 0
                        renderingParams.meshNormalPath: appSettings.settings ? appSettings.settings.meshNormalPath
                                                                              : ""
                        renderingParams.normalMixingMode: appSettings.settings
                                                          ? appSettings.settings.meshNormalMixingMode : 0
                        renderingParams.useMipmapsForOpacity: appSettings.settings
                                                              ? appSettings.settings.shaderUseMipmapsForAlpha : false
                        renderingParams.cameraPerspective: appSettings.settings
                                                           ? appSettings.settings.cameraPerspectiveEnabled : true
                    }
                    Binding {
                        target: viewport3D
                        property: "environmentRotation"
                        value: appSettings.settings ? appSettings.settings.environmentRotation : 0
                    }
                    ViewportResizer {
                        id: viewportResizer
                        objectName: "viewportResizer"
                        viewer: viewport3D
                        container: container3D
                        shadowsEnabled: appSettings.settings ? appSettings.settings.shaderShadowsEnabled : false
                    }
                }

                Viewer2D {
                    id: viewer2D
                    objectName: "viewer2D"
                    visible: mainWindow.viewPhase !== 0
                    outputs: mainWindow.viewOutputs
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    anchors.right: parent.right
                    width: mainWindow.viewPhase === 2 ? parent.width / 2 : parent.width
                }

                BusyIndicator {
                    objectName: "computingIndicator"
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 8
                    // Whichever renderer feeds the views.
                    running: mainWindow.showsStack ? stackDocument.isComputing : monitoringRenderer.isComputing
                    visible: running
                }

                DropArea {
                    id: viewportDropArea
                    objectName: "viewportDropArea"
                    anchors.fill: parent
                    keys: [Library.DragKeys.urls, Library.DragKeys.material, Library.DragKeys.filter]
                    // Devazir and Manage take nothing here: the drag is
                    // refused as it enters, so nothing looks as if it took.
                    enabled: !labManager.changing && (labManager.currentLab === labManager.exploreLab
                                                      || labManager.currentLab === labManager.createLab)
                    onDropped: mainWindow.handleViewportDrop(drop)
                }
            }

            // Dragged up or down, it resizes the material library below.
            Rectangle {
                objectName: "materialLibraryHandle"
                Layout.fillWidth: true
                Layout.preferredHeight: 5
                color: "#181818"
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.SizeVerCursor
                    // In window coordinates: the handle itself moves as the library grows.
                    property real pressY: 0
                    property int pressHeight: 0
                    onPressed: {
                        pressY = mapToItem(null, mouse.x, mouse.y).y;
                        pressHeight = mainWindow.materialLibraryShownHeight;
                    }
                    onPositionChanged: mainWindow.materialLibraryHeight = Math.max(
                        AppStyle.Style.materialLibraryMinimumHeight,
                        Math.min(pressHeight - (mapToItem(null, mouse.x, mouse.y).y - pressY),
                                 Math.floor(mainWindow.height * AppStyle.Style.materialLibraryMaximumHeightRatio)))
                }
            }
            Panels.MaterialLibrary {
                id: materialLibrary
                Layout.fillWidth: true
                Layout.preferredHeight: mainWindow.materialLibraryShownHeight
                collectionRef: mainWindow.resourcesCollectionRef
                onMaterialActivated: mainWindow.activateMaterial(assetRef, collectionRef)
            }
            }

            SidePanelHost {
                id: rightHost
                objectName: "rightPanel"
                Layout.fillHeight: true
                Layout.preferredWidth: implicitWidth
                panels: mainWindow.descriptors(mainWindow.labs[mainWindow.currentLab].right)
                onOpenPanelChanged: mainWindow.panelShown(openPanel)
            }
            ButtonBar {
                id: rightBar
                objectName: "rightBar"
                Layout.fillHeight: true
                panels: rightHost.panels
                openPanel: rightHost.openPanel
                viewportEmpty: mainWindow.viewportEmpty
                onPanelClicked: mainWindow.togglePanel(rightHost, name)
            }
        }

        Messaging {
            id: messaging
            anchors.bottom: parent.bottom
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottomMargin: 16
            areaLeft: centreColumn.x
            areaRight: centreColumn.x + centreColumn.width
        }
    }

    Menu {
        id: helpMenu
        MenuItem {
            objectName: "helpMenu_about"
            text: qsTr("About…")
            onTriggered: aboutPopup.open()
        }
    }

    WelcomeScreen {
        id: welcomeScreen
        beforeProjectChange: function(change) { unsavedWork.whenWorkIsKept(change); }
        onProjectOpened: {
            mainWindow.projectOpened(projectRef);
            if (labManager.currentLab !== labManager.createLab)
                labManager.requestLabChange(labManager.createLab);
        }
    }

    PreferencesPopup {
        id: preferencesPopup
        userSettings: UserSettings
        renderCache: RenderableCacheService
        thumbnailCache: ThumbnailCacheService
        budgetManager: SorbexBudgetManager
        updateManager: GUIApp.updateManager
    }

    AboutPopup {
        id: aboutPopup
        applicationName: GUIApp.applicationDecoratedName
        version: GUIApp.applicationVersion
    }

    NewVersionPopup {
        id: newVersionPopup
        version: GUIApp.updateManager ? GUIApp.updateManager.applicationLatestVersion : ""
        releaseNotes: GUIApp.updateManager ? GUIApp.updateManager.applicationLatestRN : ""
        settings: appSettings.settings
        onDownloadRequested: Qt.openUrlExternally(GUIApp.applicationReleaseNotesLink)
    }
    Connections {
        target: GUIApp.updateManager
        function onApplicationHasNewVersionChanged() {
            if (GUIApp.updateManager.applicationHasNewVersion)
                newVersionPopup.open();
        }
    }

    MessagingService {
        id: messagingService
    }
    MessagingPopup {
        service: messagingService
    }
    InformationPopup {
        service: messagingService
    }

    Panels.ResourcesWindow {
        id: resourcesWindow
        visible: false
        thumbnailGenerator: mainWindow.thumbnailGenerator
        onClosed: {
            mainWindow.resourcesCollectionRef = panel.currentCollectionRef;
            mainWindow.resourcesTypeIndex = panel.typeIndex;
            mainWindow.resourcesUndocked = false;
        }
        Connections {
            target: resourcesWindow.panel
            function onMaterialActivated(assetRef, collectionRef) {
                mainWindow.activateMaterial(assetRef, collectionRef);
            }
            function onFilesNotAdded(message) { messaging.show(message, true); }
        }
    }

    Rectangle {
        id: dimmer
        objectName: "labChangeDimmer"
        parent: Overlay.overlay
        anchors.fill: parent
        visible: labManager.changing
        color: "#99000000"
        z: 1000
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onPressed: mouse.accepted = true
            onWheel: wheel.accepted = true
        }
        BusyIndicator {
            anchors.centerIn: parent
            running: dimmer.visible
        }
    }

    // The keys of the view's shortcuts belong to a text field while it has
    // the keyboard (Tab there moves to the next field).
    readonly property bool typing: activeFocusItem !== null && activeFocusItem !== undefined
                                   && typeof activeFocusItem.cursorPosition === "number"
    Shortcut {
        sequence: "Tab"
        context: Qt.WindowShortcut
        enabled: !mainWindow.typing
        onActivated: mainWindow.viewPhase = (mainWindow.viewPhase + 1) % 3
    }
    Shortcut {
        sequences: [StandardKey.Undo]
        onActivated: mainWindow.undo()
    }
    Shortcut {
        sequence: "Ctrl+Shift+Z"
        onActivated: mainWindow.redo()
    }
    Shortcut {
        sequence: "P"
        enabled: !mainWindow.typing
        onActivated: PauseManager.switchPause()
    }
    Shortcut {
        sequence: "T"
        enabled: viewer2D.visible && !mainWindow.typing
        onActivated: viewer2D.toggleRepeat()
    }
    // Debug builds only (the "debug" option): the debug window with the 3D
    // view's frame rate, and the debug menu.
    readonly property bool debugBuild: DebugUtils.isDebugBuild()
    Shortcut {
        sequence: "Ctrl+D"
        enabled: mainWindow.debugBuild
        onActivated: DebugUtils.showDebug = !DebugUtils.showDebug
    }
    Shortcut {
        sequence: "Ctrl+Shift+D"
        enabled: mainWindow.debugBuild
        onActivated: debugMenuLoader.item.popup()
    }
    Loader {
        id: debugMenuLoader
        objectName: "debugMenuLoader"
        active: mainWindow.debugBuild
        sourceComponent: Panels.DebugMenu {
            parent: rootObject
            onEvaluationGraphRequested: evaluationGraphWindowLoader.active = true
        }
    }
    Loader {
        id: evaluationGraphWindowLoader
        objectName: "evaluationGraphWindowLoader"
        active: false
        sourceComponent: EvaluationGraphWindow {
            visible: true
            document: stackDocument
            onClosing: evaluationGraphWindowLoader.active = false
        }
    }
    Loader {
        id: debugWindowLoader
        objectName: "debugWindowLoader"
        active: DebugUtils.showDebug
        sourceComponent: DebugWindow {
            visible: true
            onClosing: DebugUtils.showDebug = false
        }
    }

    // Archives the launcher sends over the live link join its collection.
    QQLauncherLink {
        id: launcherLink
        objectName: "launcherLink"
        listen: true
    }
}
