import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Scene3D 2.15
import Qt3D.Core 2.15
import Qt3D.Render 2.15
import Qt3D.Input 2.15
import Qt3D.Logic 2.15
import Qt3D.Extras 2.15
import QQCrucivel 1.0

// The 3D view of the current material: the mesh under the environment map,
// with image-based lighting and soft shadows accumulated over the
// environment's shadow light rays.
QQSorbexViewportQt3D {
    id: root

    property alias camera: sceneCamera
    property alias environmentEnabled: environmentObject.enabled
    property alias environmentVisible: environmentMaterial.environmentVisible
    property alias backgroundTopColor: environmentMaterial.topColor
    property alias backgroundBottomColor: environmentMaterial.bottomColor
    property bool axisVisible: true
    property alias fpsDisplay: fpsText.visible
    // The capture of the post-process pass of the frame graph that renders.
    readonly property RenderCapture renderCapture: renderingParameters.shadowsEnabled ? shadowCapture : plainCapture
    property int msaaSamples: 2
    property alias meshSource: mesh.requestedSource
    property alias renderingParams: renderingParameters
    property int nbShadowsPerFrame: 0
    // The shadow maps a frame renders: fewer than asked while the view keeps
    // its frames within their budget (below).
    readonly property int shadowsPerFrame: nbShadowsPerFrame > 0
        ? Math.max(1, Math.floor(nbShadowsPerFrame / Math.pow(2, shadowCoarsening))) : 0
    property int renderedFrames: 0
    property int renderedShadows: 0
    property bool shadowsDirty: true
    property bool isDisplayReady: false
    property bool canReceiveInputs: false
    // The view's frames render beside the window's own work; a view nobody
    // looks at may render inside it.
    property alias rendersOnItsOwnThread: sceneHost.ownThread
    // Frames of the scene rendered so far (whether Qt 3D drew in them or not).
    readonly property int sceneFrames: sceneHost.renderedFrames

    readonly property real pixelRatio: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
    // While a button moves the camera the scene is shaded at half the size
    // and without multisampling, and the last pass scales it up: on a
    // software rasteriser a full frame is too slow to follow the mouse. The
    // full frame comes back when the button is released.
    readonly property bool moving: dragHandler.active
    // The frames before the display is ready (the first sixty) show only
    // that the scene is coming; a view whose first frames nobody sees (the
    // thumbnail generator's) renders them at this fraction of its size.
    property real warmUpScale: 1
    // Moving or over its frame budget the view shades at half the size at
    // most: a budget met during the warm-up frames makes them no larger.
    readonly property real renderScale: Math.min(moving || imageCoarsened ? 0.5 : 1,
                                                 isDisplayReady ? 1 : warmUpScale)
    readonly property int shadingSamples: moving || imageCoarsened ? 1 : msaaSamples
    // The moving frames' time goes to shading (the rasteriser's threads),
    // hardly any to the geometry stages: there the tessellation follows half
    // the shaded size, since a level just above 1 cuts each edge in three
    // (fractional odd spacing) and the default quality at half size made
    // nine triangles of most patches, slivers shaded in whole blocks; and the
    // material takes fewer samples of the environment (GenericMaterial's
    // `moving`). The resting frame keeps both.
    readonly property real tessellationScale: moving ? 0.5 * renderScale : renderScale
    readonly property int targetWidth: Math.max(1, Math.round(scene3d.width * pixelRatio * renderScale))
    readonly property int targetHeight: Math.max(1, Math.round(scene3d.height * pixelRatio * renderScale))

    // Each frame of the view holds the driver while it draws, and every other
    // context's work waits behind it, the window's own frames too: a frame
    // must not take the window with it. The triangles the tessellation makes
    // are foreseen for a closed mesh seen from outside at the qualities the
    // triangle budget allows; other settings (both faces drawn, a quality
    // beyond the budget's, whose patches the bound flattens unevenly) may make
    // many times more. Those are drawn in steps of four times fewer triangles
    // than the budget, chosen from the resting frames' times: they start at
    // the coarsest step, whose frame tells what the view costs without
    // tessellation, and go one step finer while four times the tessellation's
    // part of the last frame stays well within the budget; a frame over it
    // goes as many steps coarser as it needs, and the steps stay there until
    // the next change, so that they cannot swing for ever. No frame is so
    // drawn at a cost nobody measured. Where the view takes more than the
    // budget without tessellation (a machine busy with other work, many
    // samples over both faces), the resting image takes half the samples,
    // frame after frame, until it fits or takes a sixteenth of them, then
    // half the shadow maps a frame, down to one, and at last the image of a
    // moving camera (half the size, no multisampling); the tessellation then
    // keeps to half the budget on top of it. Every other resting frame is
    // bounded the same way, whatever the settings: without tessellation by
    // steps the whole frame is the view's own work (the llvmpipe draw of its
    // samples, shadow maps, environment and pixels; seconds a frame at the
    // defaults on a loaded machine), and each frame over the budget takes
    // the next of those steps. Moving frames take the coarsest image already. Once the
    // tessellation's steps have settled (at once without them), a resting
    // frame well within the budget takes back the
    // last of those steps while what it may cost there (its frame's time
    // times what the step multiplies: the samples, the maps, the pixels)
    // stays within 0.8 of the budget, so that a machine that becomes quiet
    // gets the settings back frame after frame at rest. A step taken back
    // whose frame goes over the budget is taken again at once, and once a
    // frame went over it after a step was taken back, no other is taken back
    // until the camera comes to rest again or the settings change: a load
    // that comes and goes makes no swing.
    // A view whose pictures are compared with others' (the tests') takes a
    // budget no frame reaches: what it draws then does not follow the load.
    property int frameBudgetMilliseconds: sceneHost.frameBudgetMilliseconds
    readonly property int coarsestTessellation: 5
    readonly property int coarsestShading: 4
    property int tessellationCoarsening: 0
    property int shadingCoarsening: 0
    property int shadowCoarsening: 0
    property bool imageCoarsened: false
    readonly property int specularSampleLimit: shadingCoarsening > 0
        ? Math.max(1, Math.ceil(renderingParameters.specularSamples / Math.pow(2, shadingCoarsening))) : 64
    // Whether the tessellation of the settings goes by steps.
    property bool tessellationStepped: false
    // The resting frame's time at the coarsest step since the last change.
    property int untessellatedMilliseconds: 0
    property bool tessellationSettled: false
    // The coarsest steps the log has told since the last change.
    property int tessellationCoarseningSaid: 0
    property int shadingCoarseningSaid: 0
    property int shadowCoarseningSaid: 0
    property bool imageCoarsenedSaid: false
    // The step the last resting frame took back ("image", "shadows",
    // "samples"; empty for none), which the next frame tells the cost of.
    property string refinementProbe: ""
    property bool refinementStopped: false
    // A step was taken back since the camera came to rest.
    property bool refinedThisRest: false
    readonly property real refinementShare: 0.8
    // The view draws less than the settings ask because they do not fit the
    // budget: the tessellation's steps settled coarser than the settings, or
    // a resting frame over the budget took samples, maps or pixels. The steps
    // on their way from the coarsest tessellation say nothing yet.
    readonly property bool drawsBelowSettings: (tessellationStepped && tessellationSettled
                                                 && tessellationCoarsening > 0)
        || shadingCoarsening > 0 || shadowCoarsening > 0 || imageCoarsened
    function restartTessellationSteps() {
        var quality = renderingParameters.displacementQuality;
        // The finest quality the resting frame's whole budget draws.
        var foreseen = renderingParameters.maximumDisplacementQuality * Math.pow(2, tessellationCoarsening)
            * (moving ? Math.sqrt(20) : 1);
        tessellationStepped = renderingParameters.displacementMethod === 2
            && (renderingParameters.doubleSidedEnabled || quality > foreseen);
        tessellationCoarsening = tessellationStepped ? coarsestTessellation : 0;
        shadingCoarsening = 0;
        shadowCoarsening = 0;
        imageCoarsened = false;
        untessellatedMilliseconds = 0;
        tessellationSettled = false;
        tessellationCoarseningSaid = 0;
        shadingCoarseningSaid = 0;
        shadowCoarseningSaid = 0;
        imageCoarsenedSaid = false;
        refinementProbe = "";
        refinementStopped = false;
        refinedThisRest = false;
    }
    function sayTessellationCoarsening(milliseconds) {
        if (tessellationCoarsening <= tessellationCoarseningSaid && shadingCoarsening <= shadingCoarseningSaid
            && shadowCoarsening <= shadowCoarseningSaid && (!imageCoarsened || imageCoarsenedSaid))
            return;
        tessellationCoarseningSaid = Math.max(tessellationCoarseningSaid, tessellationCoarsening);
        shadingCoarseningSaid = Math.max(shadingCoarseningSaid, shadingCoarsening);
        shadowCoarseningSaid = Math.max(shadowCoarseningSaid, shadowCoarsening);
        imageCoarsenedSaid = imageCoarsened;
        var fewer = [];
        if (shadingCoarsening > 0)
            fewer.push(specularSampleLimit + " of its " + renderingParameters.specularSamples + " samples");
        if (shadowCoarsening > 0)
            fewer.push(shadowsPerFrame + " of its " + nbShadowsPerFrame + " shadow maps a frame");
        if (imageCoarsened)
            fewer.push("at half the size");
        var bound = " its frames would hold the driver longer than the " + frameBudgetMilliseconds
            + " ms the window may wait for one (the last took " + milliseconds + " ms)";
        if (!tessellationStepped) {
            console.info("The 3D view draws " + fewer.join(", ") + ": with more," + bound);
            return;
        }
        var samples = shadingCoarsening > 0 ? " and " + fewer.shift() : "";
        if (fewer.length > 0)
            samples += ", " + fewer.join(", ");
        console.info("The 3D view draws the tessellation " + Math.pow(4, tessellationCoarsening).toFixed(0)
                     + " times coarser than the settings ask" + samples + ": finer," + bound);
    }
    // A resting frame over the budget without the tessellation's part: the
    // view's own work is lowered by one step (half the samples, then half the
    // shadow maps a frame, then half the size); whether a step was left.
    function lowerViewWork() {
        if (shadingCoarsening < coarsestShading && specularSampleLimit > 1) {
            shadingCoarsening += 1;
            return true;
        }
        if (shadowsPerFrame > 1) {
            shadowCoarsening += 1;
            return true;
        }
        if (!imageCoarsened) {
            imageCoarsened = true;
            return true;
        }
        return false;
    }
    // The samples the material takes at a coarsening of the shading.
    function samplesAtShading(coarsening) {
        return Math.max(1, Math.ceil(renderingParameters.specularSamples / Math.pow(2, coarsening)));
    }
    function shadowMapsAtCoarsening(coarsening) {
        return Math.max(1, Math.floor(nbShadowsPerFrame / Math.pow(2, coarsening)));
    }
    // Takes back the last step a frame over the budget took, when the
    // resting frame of `milliseconds` times what it multiplies stays well
    // within the budget; whether it took one.
    function refineAtRest(milliseconds) {
        if (refinementStopped)
            return false;
        var within = refinementShare * frameBudgetMilliseconds;
        if (imageCoarsened) {
            // Four times the pixels, each with the multisampling's samples.
            if (milliseconds * 4 * Math.max(1, msaaSamples) > within)
                return false;
            imageCoarsened = false;
            refinementProbe = "image";
        } else if (shadowCoarsening > 0) {
            if (milliseconds * shadowMapsAtCoarsening(shadowCoarsening - 1) / shadowsPerFrame > within)
                return false;
            shadowCoarsening -= 1;
            refinementProbe = "shadows";
        } else if (shadingCoarsening > 0) {
            if (milliseconds * samplesAtShading(shadingCoarsening - 1) / samplesAtShading(shadingCoarsening)
                > within)
                return false;
            shadingCoarsening -= 1;
            refinementProbe = "samples";
        } else {
            return false;
        }
        refinedThisRest = true;
        console.info("The 3D view at rest draws " + refinementStepText(refinementProbe) + ": its last frame took "
                     + milliseconds + " ms");
        return true;
    }
    // What the view draws of `step` now.
    function refinementStepText(step) {
        if (step === "image")
            return imageCoarsened ? "at half the size" : "at the full size";
        if (step === "shadows")
            return shadowsPerFrame + " of its " + nbShadowsPerFrame + " shadow maps a frame";
        return Math.min(renderingParameters.specularSamples, specularSampleLimit) + " of its "
            + renderingParameters.specularSamples + " samples";
    }
    function frameDrawn(milliseconds) {
        if (moving)
            return;
        if (refinementProbe !== "") {
            var probe = refinementProbe;
            refinementProbe = "";
            if (milliseconds > frameBudgetMilliseconds) {
                if (probe === "image")
                    imageCoarsened = true;
                else if (probe === "shadows")
                    shadowCoarsening += 1;
                else
                    shadingCoarsening += 1;
                refinementStopped = true;
                console.info("The 3D view draws " + refinementStepText(probe) + " again: the frame that drew "
                             + "more held the driver " + milliseconds + " ms, longer than the "
                             + frameBudgetMilliseconds + " ms the window may wait for one");
                return;
            }
        }
        if (milliseconds > frameBudgetMilliseconds && refinedThisRest)
            refinementStopped = true;
        // Without tessellation by steps the whole frame is the view's own
        // work (its samples, shadow maps and pixels); with it, the frame at
        // the coarsest step tells that work.
        if (!tessellationStepped || tessellationCoarsening === coarsestTessellation) {
            if (tessellationStepped)
                untessellatedMilliseconds = milliseconds;
            if (milliseconds > frameBudgetMilliseconds && lowerViewWork()) {
                if (!tessellationStepped)
                    sayTessellationCoarsening(milliseconds);
                return;
            }
        }
        if (!tessellationStepped) {
            if (milliseconds <= frameBudgetMilliseconds)
                refineAtRest(milliseconds);
            return;
        }
        if (tessellationSettled && milliseconds <= frameBudgetMilliseconds && refineAtRest(milliseconds))
            return;
        var base = untessellatedMilliseconds;
        var headroom = Math.max(frameBudgetMilliseconds - base, frameBudgetMilliseconds / 2);
        var part = Math.max(0, milliseconds - base);
        if (part > headroom && tessellationCoarsening < coarsestTessellation) {
            var steps = 1;
            while (tessellationCoarsening + steps < coarsestTessellation && part / Math.pow(4, steps) > headroom)
                ++steps;
            tessellationSettled = true;
            tessellationCoarsening += steps;
            sayTessellationCoarsening(milliseconds);
        } else if (!tessellationSettled && tessellationCoarsening > 0 && 4 * part <= 0.6 * headroom) {
            tessellationCoarsening -= 1;
        } else {
            tessellationSettled = true;
            sayTessellationCoarsening(milliseconds);
        }
    }
    Connections {
        target: sceneHost
        function onFrameRendered() { root.frameDrawn(sceneHost.lastDrawMilliseconds); }
    }
    // Once the change has reached every binding: the steps read the bound
    // the change moves, and move it.
    function tessellationInputChanged() {
        Qt.callLater(restartTessellationSteps);
    }
    Connections {
        target: renderingParameters
        function onDisplacementMethodChanged() { root.tessellationInputChanged(); }
        function onDisplacementStrengthChanged() { root.tessellationInputChanged(); }
        function onDisplacementQualityChanged() { root.tessellationInputChanged(); }
        function onDoubleSidedEnabledChanged() { root.tessellationInputChanged(); }
        function onShadowsEnabledChanged() { root.tessellationInputChanged(); }
    }
    onMeshSourceChanged: tessellationInputChanged()
    Component.onCompleted: restartTessellationSteps()

    // Shadows still accumulating: frames follow one another until every
    // light ray is in the mask. While a button moves the camera the mask
    // holds the first batch only, however long a frame takes: a frame later
    // than the timer is no pause of the drag, and a batch rendered in it
    // would make the next camera render the first batch's maps again.
    readonly property bool accumulatingShadows: renderingParameters.shadowsEnabled && shadowsPerFrame > 0
                                                && (shadowsDirty || renderingParameters.shadowsDirty
                                                    || (!shadowTimer.running && !moving
                                                        && renderedShadows < shadowLightRayCount))

    // The next frames render even if nothing the view watches changed (a
    // capture asked for).
    function requestFrames() {
        sceneHost.requestFrames(4);
    }

    // The distance at which the camera sees the whole mesh, with a margin,
    // in both directions of the view: its bounding sphere (about the origin,
    // where the camera looks) inside the narrower of the two fields of view.
    readonly property real framingMargin: 1.15
    readonly property real meshRadius: {
        var geometry = mesh.geometry;
        var scale = meshTransform.scale;
        if (!geometry || mesh.status !== Mesh.Ready)
            return scale;
        var low = geometry.minExtent, high = geometry.maxExtent;
        var r = Math.max(Math.abs(low.x), Math.abs(high.x), Math.abs(low.y), Math.abs(high.y),
                         Math.abs(low.z), Math.abs(high.z));
        return r > 0 ? r * scale : scale;
    }
    readonly property real framingDistance: {
        var halfVertical = sceneCamera.fieldOfView * Math.PI / 360;
        var halfHorizontal = Math.atan(Math.tan(halfVertical) * sceneCamera.aspectRatio);
        return framingMargin * meshRadius / Math.sin(Math.min(halfVertical, halfHorizontal));
    }
    onFramingDistanceChanged: {
        if (sceneCamera.position.fuzzyEquals(sceneCamera.framedPosition, 1e-3))
            sceneCamera.frameMesh();
    }

    function resetShadows() {
        shadowTimer.stop();
        renderedShadows = 0;
        renderedFrames = 0;
    }

    function shadowMapEnabled(id) {
        return (!shadowTimer.running || renderedShadows === 0) && shadowsPerFrame > id;
    }

    // The four shadow textures hold the maps of the batch that starts at ray
    // `shadowMapsBatch` (-1: none), and a batch they hold is not rendered
    // again: the mask of a new camera reads them as they are. A map depends
    // on the light (the environment, its rotation, the rays) and on the
    // displaced geometry; with a displacement the geometry reads the scene
    // camera too (the tessellation levels follow the screen, parallax the eye),
    // so there the maps are kept only while a button moves the camera and
    // made again for the resting frame.
    property int shadowMapsBatch: -1
    // Shadow maps rendered so far.
    property int renderedShadowMaps: 0
    // A change reached the maps since the last frame: the frame that ends
    // may have rendered them before it.
    property bool shadowMapsChanged: false
    readonly property bool shadowMapsFollowCamera: renderingParameters.displacementMethod !== 0
    function shadowMapRenders(id) {
        return shadowMapEnabled(id) && shadowMapsBatch !== renderedShadows;
    }
    function invalidateShadowMaps() {
        shadowMapsBatch = -1;
        shadowMapsChanged = true;
    }
    function cameraChangedShadowMaps() {
        if (shadowMapsFollowCamera && !moving)
            invalidateShadowMaps();
    }
    onMovingChanged: {
        cameraChangedShadowMaps();
        // A new rest may take back the steps again: the machine may have
        // become quieter since the one that stopped them.
        if (!moving) {
            refinementStopped = false;
            refinedThisRest = false;
        }
    }
    onNbShadowsPerFrameChanged: tessellationInputChanged()
    onShadowsPerFrameChanged: invalidateShadowMaps()
    onShadowLightRayCountChanged: invalidateShadowMaps()
    Connections {
        target: renderingParameters
        function onEnvironmentTextureIdChanged() { root.invalidateShadowMaps(); }
        function onEnvironmentRotationChanged() { root.invalidateShadowMaps(); }
        function onDisplacementMethodChanged() { root.invalidateShadowMaps(); }
        function onDisplacementStrengthChanged() { root.invalidateShadowMaps(); }
        function onDisplacementQualityChanged() { root.invalidateShadowMaps(); }
        function onTextureMatrixChanged() { root.invalidateShadowMaps(); }
        function onTransparencyEnabledChanged() { root.invalidateShadowMaps(); }
        function onDoubleSidedEnabledChanged() { root.invalidateShadowMaps(); }
        function onUseMipmapsForOpacityChanged() { root.invalidateShadowMaps(); }
        function onCameraMatrixChanged() { root.cameraChangedShadowMaps(); }
        function onCameraPositionChanged() { root.cameraChangedShadowMaps(); }
        function onCameraPerspectiveChanged() { root.cameraChangedShadowMaps(); }
        function onViewportSizeChanged() { root.cameraChangedShadowMaps(); }
    }

    function matchCameraOrientations(source, target) {
        target.upVector = source.upVector;
        target.position = source.position.normalized().times(target.position.length());
    }

    // Shadow camera k (1 to 4) on ray renderedShadows + k - 1, turned with the
    // environment.
    function shadowRayPosition(k) {
        var ray = root.shadowLightRayAt(renderedShadows + k - 1);
        var theta = 2 * Math.PI * renderingParameters.environmentRotation;
        return Qt.vector3d(ray.x * Math.cos(theta) + ray.z * Math.sin(theta), ray.y,
                           ray.z * Math.cos(theta) - ray.x * Math.sin(theta));
    }
    function shadowRayWeight(k) {
        return root.shadowLightRayAt(renderedShadows + k - 1).w;
    }

    Timer {
        id: shadowTimer
        objectName: "shadowTimer"
        interval: 200
        repeat: false
    }

    // Every frame asked for by the scene (Scene3D asks for one in every frame
    // it draws) would keep the window redrawing and hold its other items
    // while llvmpipe renders: the scene renders off the window's frames,
    // only while something changes, and the view shows its last image.
    QQOffscreenSceneHost {
        id: sceneHost
        objectName: "sceneHost"
        anchors.fill: parent
        focus: root.canReceiveInputs
        busy: !root.isDisplayReady || dragHandler.active || root.accumulatingShadows
        // The environment is made in the window's first frame.
        sceneReady: root.environmentMap > 0
        fenceWaiter: root
        Component.onCompleted: {
            // The frame counters change in every frame: they ask for none.
            // Nor do the measures of the frames' times; a step of the
            // tessellation asks for its frame through the rendering parameters.
            watch(root, ["renderedFrames", "renderedShadows", "shadowsDirty", "sceneFrames", "shadowMapsBatch",
                        "renderedShadowMaps", "shadowMapsChanged", "untessellatedMilliseconds",
                        "tessellationSettled", "tessellationCoarseningSaid", "shadingCoarseningSaid",
                        "shadowCoarseningSaid", "tessellationStepped", "shadingCoarsening", "shadowCoarsening",
                        "specularSampleLimit", "imageCoarsenedSaid", "refinementProbe", "refinementStopped",
                        "refinedThisRest", "drawsBelowSettings"]);
            watch(renderingParameters, ["shadowsDirty"]);
            watch(genericMaterial);
            watch(sceneCamera);
            watch(mesh);
            watch(meshTransform);
            watch(environmentMaterial);
        }

        content: Item {
            id: sceneContent

            Scene3D {
                id: scene3d
                width: Math.max(root.width, 1)
                height: Math.max(root.height, 1)
                aspects: ["input", "logic"]
                // The frame graph multisamples the shading itself and resolves it in
                // the post-process pass: a multisampled target of the item's own
                // would only add a second resolve.
                multisample: false
                cameraAspectRatioMode: Scene3D.AutomaticAspectRatio
                focus: root.canReceiveInputs

                Keys.onPressed: {
                    if (event.key === Qt.Key_F) {
                        console.log("[SorbexViewportQt3D] Resetting camera to default value");
                        sceneCamera.resetPosition();
                        event.accepted = true;
                    }
                }

                Entity {
                    id: sceneRoot

                    components: [
                        RenderSettings {
                            id: renderSettings
                            // Frames are drawn on demand, but asked for until the
                            // display is ready so that isDisplayReady always comes.
                            // While a button is held the frames keep coming, so that
                            // the camera controller sees every step of a drag.
                            renderPolicy: root.isDisplayReady && !dragHandler.active ? RenderSettings.OnDemand
                                                                                     : RenderSettings.Always
                            // Qt 3D disables only the node itself when a frame graph
                            // node's enabled is false, and still renders every leaf
                            // below it: the frame graph that is not shown and the
                            // passes that wait are switched off by subtree.
                            activeFrameGraph: RenderSurfaceSelector {
                        surface: sceneHost.surface
                                Viewport {
                                    normalizedRect: Qt.rect(0, 0, 1, 1)
                    // Without shadows: shading into the multisampled target, then the
                    // resolve into the window.
                    SubtreeEnabler {
                            enabled: !renderingParameters.shadowsEnabled
                            RenderTargetSelector {
                                target: RenderTarget {
                                    attachments: [
                                        RenderTargetOutput { attachmentPoint: RenderTargetOutput.Color0; texture: shadingColor },
                                        RenderTargetOutput { attachmentPoint: RenderTargetOutput.Depth; texture: shadingDepth }
                                    ]
                                }
                                ClearBuffers {
                                    buffers: ClearBuffers.ColorDepthBuffer
                                    clearColor: "transparent"
                                    LayerFilter {
                                        layers: [shadingOnlyLayer, shadowAndShadingLayer]
                                        CameraSelector {
                                            camera: sceneCamera
                                            RenderPassFilter { matchAny: FilterKey { name: "pass"; value: "shading" } }
                                        }
                                    }
                                }
                            }
                            ClearBuffers {
                                buffers: ClearBuffers.DepthBuffer
                                LayerFilter {
                                    layers: [postProcessLayer]
                                    RenderPassFilter {
                                        matchAny: FilterKey { name: "pass"; value: "postProcess" }
                                        RenderCapture { id: plainCapture }
                                    }
                                }
                            }
                    }

                    // With shadows: G-buffer, four shadow maps, the shadow mask that
                    // accumulates them, shading and the resolve.
                    SubtreeEnabler {
                            enabled: renderingParameters.shadowsEnabled
                            SubtreeEnabler {
                                    enabled: root.shadowsPerFrame > 0 && root.renderedShadows === 0
                                RenderTargetSelector {
                                    target: RenderTarget {
                                        attachments: [
                                            RenderTargetOutput { attachmentPoint: RenderTargetOutput.Color0; texture: gbufferPositions },
                                            RenderTargetOutput { attachmentPoint: RenderTargetOutput.Color1; texture: gbufferNormals },
                                            RenderTargetOutput { attachmentPoint: RenderTargetOutput.Depth; texture: gbufferDepth }
                                        ]
                                    }
                                    ClearBuffers {
                                        buffers: ClearBuffers.ColorDepthBuffer
                                        clearColor: "transparent"
                                        LayerFilter {
                                            layers: [shadowAndShadingLayer]
                                            CameraSelector {
                                                camera: sceneCamera
                                                RenderPassFilter { matchAny: FilterKey { name: "pass"; value: "scenePosition" } }
                                            }
                                        }
                                    }
                                }
                            }
                            SubtreeEnabler {
                                    enabled: root.shadowMapRenders(0)
                                RenderTargetSelector {
                                    target: RenderTarget {
                                        attachments: RenderTargetOutput { attachmentPoint: RenderTargetOutput.Depth; texture: shadowDepth1 }
                                    }
                                    ClearBuffers {
                                        buffers: ClearBuffers.DepthBuffer
                                        LayerFilter {
                                            layers: [shadowAndShadingLayer]
                                            CameraSelector {
                                                camera: shadowCamera1
                                                RenderPassFilter { matchAny: FilterKey { name: "pass"; value: "shadow" } }
                                            }
                                        }
                                    }
                                }
                            }
                            SubtreeEnabler {
                                    enabled: root.shadowMapRenders(1)
                                RenderTargetSelector {
                                    target: RenderTarget {
                                        attachments: RenderTargetOutput { attachmentPoint: RenderTargetOutput.Depth; texture: shadowDepth2 }
                                    }
                                    ClearBuffers {
                                        buffers: ClearBuffers.DepthBuffer
                                        LayerFilter {
                                            layers: [shadowAndShadingLayer]
                                            CameraSelector {
                                                camera: shadowCamera2
                                                RenderPassFilter { matchAny: FilterKey { name: "pass"; value: "shadow" } }
                                            }
                                        }
                                    }
                                }
                            }
                            SubtreeEnabler {
                                    enabled: root.shadowMapRenders(2)
                                RenderTargetSelector {
                                    target: RenderTarget {
                                        attachments: RenderTargetOutput { attachmentPoint: RenderTargetOutput.Depth; texture: shadowDepth3 }
                                    }
                                    ClearBuffers {
                                        buffers: ClearBuffers.DepthBuffer
                                        LayerFilter {
                                            layers: [shadowAndShadingLayer]
                                            CameraSelector {
                                                camera: shadowCamera3
                                                RenderPassFilter { matchAny: FilterKey { name: "pass"; value: "shadow" } }
                                            }
                                        }
                                    }
                                }
                            }
                            SubtreeEnabler {
                                    enabled: root.shadowMapRenders(3)
                                RenderTargetSelector {
                                    target: RenderTarget {
                                        attachments: RenderTargetOutput { attachmentPoint: RenderTargetOutput.Depth; texture: shadowDepth4 }
                                    }
                                    ClearBuffers {
                                        buffers: ClearBuffers.DepthBuffer
                                        LayerFilter {
                                            layers: [shadowAndShadingLayer]
                                            CameraSelector {
                                                camera: shadowCamera4
                                                RenderPassFilter { matchAny: FilterKey { name: "pass"; value: "shadow" } }
                                            }
                                        }
                                    }
                                }
                            }
                            SubtreeEnabler {
                                    enabled: root.shadowMapEnabled(0)
                                RenderTargetSelector {
                                    target: RenderTarget {
                                        attachments: RenderTargetOutput { attachmentPoint: RenderTargetOutput.Color0; texture: shadowMaskColor }
                                    }
                                    ClearBuffers {
                                        buffers: root.renderedShadows === 0 ? ClearBuffers.ColorBuffer : ClearBuffers.None
                                        clearColor: "transparent"
                                        LayerFilter {
                                            layers: [shadowMaskLayer]
                                            RenderPassFilter { matchAny: FilterKey { name: "pass"; value: "shadowMask" } }
                                        }
                                    }
                                }
                            }
                            RenderTargetSelector {
                                target: RenderTarget {
                                    attachments: [
                                        RenderTargetOutput { attachmentPoint: RenderTargetOutput.Color0; texture: shadingColor },
                                        RenderTargetOutput { attachmentPoint: RenderTargetOutput.Depth; texture: shadingDepth }
                                    ]
                                }
                                ClearBuffers {
                                    buffers: ClearBuffers.ColorDepthBuffer
                                    clearColor: "transparent"
                                    LayerFilter {
                                        layers: [shadowAndShadingLayer, shadingOnlyLayer]
                                        CameraSelector {
                                            camera: sceneCamera
                                            RenderPassFilter { matchAny: FilterKey { name: "pass"; value: "shading" } }
                                        }
                                    }
                                }
                            }
                            ClearBuffers {
                                buffers: ClearBuffers.DepthBuffer
                                LayerFilter {
                                    layers: [postProcessLayer]
                                    RenderPassFilter {
                                        matchAny: FilterKey { name: "pass"; value: "postProcess" }
                                        RenderCapture { id: shadowCapture }
                                    }
                                }
                            }
                        }
                                }
                            }
                        },
                        InputSettings {}
                    ]

                    RenderingParameters {
                        id: renderingParameters
                        environmentTextureId: root.environmentMap
                        irradianceMatrixRed: root.irradianceMatrixRed
                        irradianceMatrixGreen: root.irradianceMatrixGreen
                        irradianceMatrixBlue: root.irradianceMatrixBlue
                        environmentRotation: root.environmentRotation
                        environmentMaxLod: root.environmentMapMaxLod
                        cameraPosition: sceneCamera.position
                        cameraDirection: sceneCamera.direction
                        cameraMatrix: sceneCamera.projectionMatrix.times(sceneCamera.viewMatrix)
                        // Tessellation follows the shaded size, and half of it while the
                        // camera moves.
                        viewportSize: Qt.vector2d(scene3d.width * root.tessellationScale,
                                                  scene3d.height * root.tessellationScale)
                        // A frame that follows the mouse affords about what
                        // the default quality makes there (the mesh's own
                        // triangles): at the finest quality the whole budget
                        // let an orbit show half a frame a second on a
                        // software rasteriser.
                        // Settings that take more go by the view's steps.
                        tessellationTriangleBudget: (root.moving ? 4000 : 80000)
                                                    / Math.pow(4, root.tessellationCoarsening)
                        shadowMapsPerFrame: Math.min(4, root.shadowsPerFrame)
                        shadowMaskTexture: shadowMaskColor
                    }

                    FrameAction {
                        onTriggered: {
                            root.renderedFrames += 1;
                            if (root.renderedFrames > 60)
                                root.isDisplayReady = true;
                            if (!renderingParameters.shadowsEnabled)
                                return;
                            // The frame that ends rendered the maps of the batch at
                            // renderedShadows, unless a change came after it.
                            if (root.shadowMapRenders(0)) {
                                root.renderedShadowMaps += Math.min(4, root.shadowsPerFrame);
                                if (!root.shadowMapsChanged)
                                    root.shadowMapsBatch = root.renderedShadows;
                            }
                            root.shadowMapsChanged = false;
                            if (renderingParameters.shadowsDirty)
                                root.shadowsDirty = true;
                            if (root.shadowsDirty) {
                                root.shadowsDirty = false;
                                renderingParameters.shadowsDirty = false;
                                root.renderedShadows = 0;
                                shadowTimer.restart();
                            } else if (root.renderedShadows < root.shadowLightRayCount && !shadowTimer.running
                                       && !root.moving) {
                                root.renderedShadows += root.shadowsPerFrame;
                            }
                        }
                    }

                    Camera {
                        id: sceneCamera
                        readonly property vector3d direction: viewCenter.minus(position).normalized()
                        readonly property real distance: viewCenter.minus(position).length()
                        // The camera's own projection, perspective or orthographic. Without
                        // perspective the frame is the one the perspective camera sees at
                        // the view centre, so the mesh keeps its size on the screen. The
                        // orbit controller sizes the lens's orthographic frustum from the
                        // distance alone at every frame (a close-up where a wide field of
                        // view brings the framed camera near the mesh): the projection is
                        // made here and the lens's frustum is left unused.
                        projectionType: CameraLens.CustomProjection
                        readonly property bool perspective: renderingParameters.cameraPerspective
                        readonly property real halfFovTangent: Math.tan(fieldOfView * Math.PI / 360)
                        readonly property real orthographicHalfHeight: distance * halfFovTangent
                        projectionMatrix: {
                            // The view's own aspect (the lens's follows it only for
                            // the projections the lens makes itself).
                            var n = nearPlane, f = farPlane, a = scene3d.width / scene3d.height;
                            if (perspective) {
                                var t = 1 / halfFovTangent;
                                return Qt.matrix4x4(t / a, 0, 0, 0,
                                                    0, t, 0, 0,
                                                    0, 0, (f + n) / (n - f), 2 * f * n / (n - f),
                                                    0, 0, -1, 0);
                            }
                            var h = orthographicHalfHeight;
                            return Qt.matrix4x4(1 / (a * h), 0, 0, 0,
                                                0, 1 / h, 0, 0,
                                                0, 0, -2 / (f - n), -(f + n) / (f - n),
                                                0, 0, 0, 1);
                        }
                        fieldOfView: renderingParameters.cameraFov
                        aspectRatio: 16 / 9
                        nearPlane: 0.1
                        farPlane: 1000
                        position: Qt.vector3d(0, 0, 10)
                        upVector: Qt.vector3d(0, 1, 0)
                        viewCenter: Qt.vector3d(0, 0, 0)
                        // Where the camera frames the mesh: on its way to the
                        // view centre, at the framing distance. Until the user
                        // moves the camera the framing follows the view's
                        // aspect and the mesh.
                        property vector3d framedPosition: Qt.vector3d(0, 0, 10)
                        function frameMesh() {
                            var away = position.minus(viewCenter);
                            if (away.length() === 0)
                                away = Qt.vector3d(0, 0, 1);
                            position = viewCenter.plus(away.normalized().times(root.framingDistance));
                            framedPosition = position;
                        }

                        function resetPosition() {
                            upVector = Qt.vector3d(0, 1, 0);
                            viewCenter = Qt.vector3d(0, 0, 0);
                            frameMesh();
                        }

                        onPositionChanged: root.matchCameraOrientations(sceneCamera, compassRoot.camera)
                        onUpVectorChanged: root.matchCameraOrientations(sceneCamera, compassRoot.camera)
                    }

                    ShadowCamera { id: shadowCamera1; position: root.shadowRayPosition(1) }
                    ShadowCamera { id: shadowCamera2; position: root.shadowRayPosition(2) }
                    ShadowCamera { id: shadowCamera3; position: root.shadowRayPosition(3) }
                    ShadowCamera { id: shadowCamera4; position: root.shadowRayPosition(4) }

                    QQOrbitCameraController {
                        camera: sceneCamera
                        viewportHeight: scene3d.height
                        screenPixelRatio: root.pixelRatio
                        environmentRotation: root.environmentRotation
                        // Only what the mouse turned goes back: the view's own
                        // change comes back here unchanged.
                        onEnvironmentRotationChanged: {
                            if (root.environmentRotation !== environmentRotation)
                                root.environmentRotation = environmentRotation;
                        }
                        onNeedFocus: {
                            sceneHost.forceActiveFocus();
                            scene3d.forceActiveFocus();
                        }
                    }

                    Layer { id: shadowMaskLayer }
                    Layer { id: shadowAndShadingLayer }
                    Layer { id: shadingOnlyLayer }
                    Layer { id: postProcessLayer }

                    PlaneMesh { id: quadMesh; width: 2; height: 2 }

                    Entity {
                        id: environmentObject
                        components: [quadMesh, environmentTransform, environmentMaterial, shadingOnlyLayer]
                        Transform { id: environmentTransform; rotationX: 90 }
                        Material {
                                id: environmentMaterial
                                property bool environmentVisible: true
                                property color topColor: "#5a5a5a"
                                property color bottomColor: "#1e1e1e"
                                parameters: [
                                    Parameter {
                                        name: "environment_texture"
                                        value: SharedGLTexture {
                                            textureId: root.environmentMap
                                            minificationFilter: Texture.LinearMipMapLinear
                                            magnificationFilter: Texture.Linear
                                            wrapMode {
                                                x: WrapMode.Repeat
                                                y: WrapMode.ClampToEdge
                                            }
                                        }
                                    },
                                    Parameter { name: "environment_rotation"; value: renderingParameters.environmentRotation },
                                    Parameter { name: "environment_exposure"; value: renderingParameters.environmentExposure },
                                    Parameter { name: "environment_visible"; value: environmentMaterial.environmentVisible },
                                    Parameter { name: "top_color"; value: environmentMaterial.topColor },
                                    Parameter { name: "bottom_color"; value: environmentMaterial.bottomColor }
                                ]
                                effect: Effect {
                                    techniques: Technique {
                                        graphicsApiFilter {
                                            api: GraphicsApiFilter.OpenGL
                                            profile: GraphicsApiFilter.CoreProfile
                                            majorVersion: 4
                                            minorVersion: 1
                                        }
                                        renderPasses: RenderPass {
                                            filterKeys: FilterKey { name: "pass"; value: "shading" }
                                            shaderProgram: ShaderProgram {
                                                vertexShaderCode: loadSource("qrc:/shaders/envmap.vert")
                                                fragmentShaderCode: loadSource("qrc:/shaders/envmap.frag")
                                            }
                                            renderStates: [
                                                DepthTest { depthFunction: DepthTest.LessOrEqual },
                                                CullFace { mode: CullFace.NoCulling }
                                            ]
                                        }
                                    }
                                }
                            }
                    }

                    Entity {
                        id: meshObject
                        // Always in the shadow-casting layer: the frame graph without
                        // shadows shades that layer too.
                        components: [mesh, meshTransform, genericMaterial, shadowAndShadingLayer]
                            Mesh {
                                id: mesh
                                readonly property string defaultSource: "qrc:/crucgui/meshes/sphere.obj"
                                // What the view is asked to show; the loader is handed it only
                                // when it is a resource or a regular file: a FIFO or a device in
                                // a mesh's place would never finish loading.
                                property url requestedSource: defaultSource
                                // One expression: through a second binding it could read a
                                // stale answer for a new path.
                                source: root.isLoadableMeshSource(requestedSource) ? requestedSource : defaultSource
                                onRequestedSourceChanged: {
                                    if (!root.isLoadableMeshSource(requestedSource)) {
                                        console.warn("[SorbexViewportQt3D] The mesh " + requestedSource
                                                     + " is not a regular file, showing the default mesh instead");
                                        requestedSource = defaultSource;
                                    }
                                }
                                // A missing or damaged mesh file: show the default sphere.
                                // The geometry's extents come from a later job of the
                                // renderer (still zero when the mesh turns ready): a mesh
                                // is empty when its positions hold no vertex.
                                onStatusChanged: {
                                    var empty = status === Mesh.Ready && root.meshVertexCount(geometry) === 0;
                                    if ((status === Mesh.Error || empty) && String(source) !== defaultSource) {
                                        console.warn("[SorbexViewportQt3D] Cannot load the mesh " + source
                                                     + ", showing the default mesh instead");
                                        requestedSource = defaultSource;
                                    }
                                }
                                primitiveType: GeometryRenderer.Patches
                                verticesPerPatch: 3
                                onGeometryChanged: {
                                    root.shadowsDirty = true;
                                    root.invalidateShadowMaps();
                                }
                            }
                            Transform { id: meshTransform; scale: 4.3 }
                            GenericMaterial {
                                id: genericMaterial
                                renderingParams: renderingParameters
                                moving: root.moving
                                specularSampleLimit: root.specularSampleLimit
                                onHeightTextureIdChanged: {
                                    root.shadowsDirty = true;
                                    root.invalidateShadowMaps();
                                }
                                onOpacityTextureIdChanged: {
                                    root.shadowsDirty = true;
                                    root.invalidateShadowMaps();
                                }
                                Component.onCompleted: root.registerMaterial(genericMaterial)
                                Component.onDestruction: root.unregisterMaterial(genericMaterial)
                            }
                    }

                    Entity {
                        id: axisGizmo
                        enabled: root.axisVisible
                        CylinderMesh { id: axisMesh; radius: 0.1; length: 3 }
                        Entity {
                            components: [axisMesh, axisXMaterial, axisXTransform, shadingOnlyLayer]
                            PhongMaterial { id: axisXMaterial; ambient: "red"; diffuse: "red" }
                            Transform { id: axisXTransform; rotationZ: -90 }
                        }
                        Entity {
                            components: [axisMesh, axisYMaterial, shadingOnlyLayer]
                            PhongMaterial { id: axisYMaterial; ambient: "green"; diffuse: "green" }
                        }
                        Entity {
                            components: [axisMesh, axisZMaterial, axisZTransform, shadingOnlyLayer]
                            PhongMaterial { id: axisZMaterial; ambient: "blue"; diffuse: "blue" }
                            Transform { id: axisZTransform; rotationX: 90 }
                        }
                    }

                    Entity {
                        id: shadowMaskObject
                        components: [quadMesh, shadowMaskTransform, shadowMaskMaterial, shadowMaskLayer]
                        Transform { id: shadowMaskTransform; rotationX: 90 }
                        Material {
                                id: shadowMaskMaterial
                                parameters: [
                                    Parameter { name: "position_texture"; value: gbufferPositions },
                                    Parameter { name: "normal_texture"; value: gbufferNormals },
                                    Parameter { name: "nbShadows"; value: root.shadowsPerFrame },
                                    Parameter { name: "shadow_texture1"; value: shadowDepth1 },
                                    Parameter { name: "shadow_texture2"; value: shadowDepth2 },
                                    Parameter { name: "shadow_texture3"; value: shadowDepth3 },
                                    Parameter { name: "shadow_texture4"; value: shadowDepth4 },
                                    Parameter { name: "dir1"; value: shadowCamera1.position },
                                    Parameter { name: "dir2"; value: shadowCamera2.position },
                                    Parameter { name: "dir3"; value: shadowCamera3.position },
                                    Parameter { name: "dir4"; value: shadowCamera4.position },
                                    Parameter { name: "weight1"; value: root.shadowRayWeight(1) },
                                    Parameter { name: "weight2"; value: root.shadowRayWeight(2) },
                                    Parameter { name: "weight3"; value: root.shadowRayWeight(3) },
                                    Parameter { name: "weight4"; value: root.shadowRayWeight(4) },
                                    Parameter {
                                        name: "shadowMatrix1"
                                        value: shadowCamera1.projectionMatrix.times(shadowCamera1.viewMatrix)
                                    },
                                    Parameter {
                                        name: "shadowMatrix2"
                                        value: shadowCamera2.projectionMatrix.times(shadowCamera2.viewMatrix)
                                    },
                                    Parameter {
                                        name: "shadowMatrix3"
                                        value: shadowCamera3.projectionMatrix.times(shadowCamera3.viewMatrix)
                                    },
                                    Parameter {
                                        name: "shadowMatrix4"
                                        value: shadowCamera4.projectionMatrix.times(shadowCamera4.viewMatrix)
                                    }
                                ]
                                effect: Effect {
                                    techniques: Technique {
                                        graphicsApiFilter {
                                            api: GraphicsApiFilter.OpenGL
                                            profile: GraphicsApiFilter.CoreProfile
                                            majorVersion: 4
                                            minorVersion: 1
                                        }
                                        renderPasses: RenderPass {
                                            filterKeys: FilterKey { name: "pass"; value: "shadowMask" }
                                            shaderProgram: ShaderProgram {
                                                vertexShaderCode: loadSource("qrc:/shaders/ShadowMaskShader.vert")
                                                fragmentShaderCode: loadSource("qrc:/shaders/ShadowMaskShader.frag")
                                            }
                                            renderStates: [
                                                CullFace { mode: CullFace.NoCulling },
                                                NoDepthMask {},
                                                BlendEquation { blendFunction: BlendEquation.Add },
                                                BlendEquationArguments {
                                                    sourceRgb: BlendEquationArguments.One
                                                    destinationRgb: BlendEquationArguments.One
                                                    sourceAlpha: BlendEquationArguments.One
                                                    destinationAlpha: BlendEquationArguments.One
                                                }
                                            ]
                                        }
                                    }
                                }
                            }
                    }

                    Entity {
                        id: postProcessObject
                        components: [quadMesh, postProcessTransform, postProcessMaterial, postProcessLayer]
                        Transform { id: postProcessTransform; rotationX: 90 }
                        Material {
                                id: postProcessMaterial
                                parameters: [
                                    Parameter { name: "msaa_texture"; value: shadingColor },
                                    Parameter { name: "nbSamples"; value: shadingColor.samples },
                                    Parameter { name: "targetScale"; value: root.renderScale }
                                ]
                                effect: Effect {
                                    techniques: Technique {
                                        graphicsApiFilter {
                                            api: GraphicsApiFilter.OpenGL
                                            profile: GraphicsApiFilter.CoreProfile
                                            majorVersion: 4
                                            minorVersion: 1
                                        }
                                        renderPasses: RenderPass {
                                            filterKeys: FilterKey { name: "pass"; value: "postProcess" }
                                            shaderProgram: ShaderProgram {
                                                vertexShaderCode: loadSource("qrc:/shaders/PostProcessShader.vert")
                                                fragmentShaderCode: loadSource("qrc:/shaders/PostProcessShader.frag")
                                            }
                                            renderStates: [
                                                CullFace { mode: CullFace.NoCulling },
                                                DepthTest { depthFunction: DepthTest.Always }
                                            ]
                                        }
                                    }
                                }
                            }
                    }

                    // Targets shared by both frame graphs.
                    Texture2DMultisample {
                        id: shadingColor
                        format: Texture.RGBA8_UNorm
                        samples: root.shadingSamples
                        width: root.targetWidth
                        height: root.targetHeight
                    }
                    Texture2DMultisample {
                        id: shadingDepth
                        format: Texture.D32F
                        samples: root.shadingSamples
                        width: root.targetWidth
                        height: root.targetHeight
                    }
                    Texture2D {
                        id: gbufferPositions
                        format: Texture.RGBA16F
                        width: root.targetWidth
                        height: root.targetHeight
                        minificationFilter: Texture.Nearest
                        magnificationFilter: Texture.Nearest
                        wrapMode { x: WrapMode.ClampToEdge; y: WrapMode.ClampToEdge }
                    }
                    Texture2D {
                        id: gbufferNormals
                        format: Texture.RGB8_SNorm
                        width: root.targetWidth
                        height: root.targetHeight
                        minificationFilter: Texture.Nearest
                        magnificationFilter: Texture.Nearest
                        wrapMode { x: WrapMode.ClampToEdge; y: WrapMode.ClampToEdge }
                    }
                    Texture2D {
                        id: gbufferDepth
                        format: Texture.D16
                        width: root.targetWidth
                        height: root.targetHeight
                        minificationFilter: Texture.Nearest
                        magnificationFilter: Texture.Nearest
                        wrapMode { x: WrapMode.ClampToEdge; y: WrapMode.ClampToEdge }
                    }
                    Texture2D {
                        id: shadowMaskColor
                        format: Texture.RG16F
                        width: root.targetWidth
                        height: root.targetHeight
                        minificationFilter: Texture.Nearest
                        magnificationFilter: Texture.Nearest
                        wrapMode { x: WrapMode.ClampToEdge; y: WrapMode.ClampToEdge }
                    }
                    Texture2D { id: shadowDepth1; format: Texture.D16; width: 1024; height: 1024
                        minificationFilter: Texture.Linear; magnificationFilter: Texture.Linear
                        wrapMode { x: WrapMode.ClampToEdge; y: WrapMode.ClampToEdge } }
                    Texture2D { id: shadowDepth2; format: Texture.D16; width: 1024; height: 1024
                        minificationFilter: Texture.Linear; magnificationFilter: Texture.Linear
                        wrapMode { x: WrapMode.ClampToEdge; y: WrapMode.ClampToEdge } }
                    Texture2D { id: shadowDepth3; format: Texture.D16; width: 1024; height: 1024
                        minificationFilter: Texture.Linear; magnificationFilter: Texture.Linear
                        wrapMode { x: WrapMode.ClampToEdge; y: WrapMode.ClampToEdge } }
                    Texture2D { id: shadowDepth4; format: Texture.D16; width: 1024; height: 1024
                        minificationFilter: Texture.Linear; magnificationFilter: Texture.Linear
                        wrapMode { x: WrapMode.ClampToEdge; y: WrapMode.ClampToEdge } }

                }
            }

            // Watches the buttons held over the scene without taking the events.
            Item {
                anchors.fill: scene3d
                PointHandler {
                    id: dragHandler
                    acceptedButtons: Qt.LeftButton | Qt.MiddleButton | Qt.RightButton
                }
            }

            Scene3D {
                id: compassScene
                readonly property int compassScale: Math.min(scene3d.width, scene3d.height) > 400
                                                    ? 2 : (Math.min(scene3d.width, scene3d.height) > 200 ? 1 : 0)
                anchors.left: parent.left
                anchors.bottom: parent.bottom
                width: 1 + 64 * compassScale
                height: width
                visible: root.axisVisible && compassScale > 0
                aspects: []
                SceneCompassRoot {
                    id: compassRoot
                    compassScale: compassScene.compassScale
                    surface: sceneHost.surface
                }
            }

            Text {
                id: fpsText
                property int lastFrames: 0
                property int framesPerSecond: 0
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                width: 64
                height: 32
                visible: false
                color: "white"
                text: framesPerSecond
                Timer {
                    interval: 1000
                    repeat: true
                    running: fpsText.visible
                    onTriggered: {
                        fpsText.framesPerSecond = root.renderedFrames - fpsText.lastFrames;
                        fpsText.lastFrames = root.renderedFrames;
                    }
                }
            }
        }
    }

    // Tells the user why the view shows less than the settings ask. Drawn by
    // the window over the view's image, not in the scene: it costs the view
    // no frame.
    Rectangle {
        objectName: "detailNote"
        visible: root.drawsBelowSettings
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 8
        width: detailNoteText.width + 16
        height: detailNoteText.height + 12
        radius: 2
        color: "#d0202020"
        Text {
            id: detailNoteText
            objectName: "detailNoteText"
            x: 8
            y: 6
            width: Math.min(implicitWidth, Math.max(1, root.width - 32))
            color: "#e8e8e8"
            font.pixelSize: 12
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            text: qsTr("The 3D view shows less detail than the viewer settings ask: this machine cannot draw them "
                       + "fast enough.")
        }
    }
}
