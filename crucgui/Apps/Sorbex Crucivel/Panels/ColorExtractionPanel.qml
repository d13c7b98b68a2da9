// COLOR EXTRACTION: the colours of images dropped on the panel (or chosen),
// one to ten of them by a chosen strategy and order, shown as swatches; the
// open material is then varied with those colours, one preset for all of
// them or one per colour, and the results listed.
import QtQuick 2.13
import QtQuick.Dialogs 1.3
import QQCrucivel 1.0
import CommonStyle 1.0
import Containers 1.0
import Project 1.0
import Sorbex 1.0
import Utils 1.0
import Widgets 1.0
import Widgets.FieldWidgets 1.0

SidePanel {
    id: panel
    objectName: "COLOR EXTRACTION"
    title: qsTr("COLOR EXTRACTION")

    // The material to vary (the main window hands it over).
    property var materialRef: null
    readonly property alias devazir: devazir
    readonly property alias resultCount: results.count
    readonly property var strategies: [qsTr("Representative"), qsTr("Purity"), qsTr("Brightness"), qsTr("Lightness"),
                                       qsTr("Deepness"), qsTr("Darkness"), qsTr("Median"), qsTr("Segmentation")]

    signal materialActivated(var assetRef, var collectionRef)

    function setImages(urls) {
        const list = []
        for (let i = 0; i < urls.length; ++i)
            list.push(urls[i])
        devazir.filePaths = list
    }

    QQDevazir {
        id: devazir
        assetRef: panel.materialRef
        nbColorsToExtract: 4
        colorStrategy: ExtractionStrategy.Purity
        sortByHue: false
        singleVariationName: qsTr("color_extraction")
        multipleVariationName: qsTr("color_extraction_%1")
        variationComposition: qsTr("%1 - %2")
    }
    QQAssetDatabase {
        id: resultList
        filter: QQAssetDatabase.EVERYTHING
        collectionAssetRef: devazir.getDevazirCollectionReference()
    }
    Connections {
        target: devazir
        function onVariationsGenerated() { resultList.updateDataAndResetSort() }
    }
    // The results belong to the project they were made in.
    Connections {
        target: Session
        function onProjectRefChanged() {
            devazir.clearVariations()
            resultList.updateDataAndResetSort()
        }
    }
    FileDialog {
        id: imageDialog
        title: qsTr("Please select an image file")
        selectMultiple: true
        nameFilters: Utils.imageNameFilters()
        onAccepted: panel.setImages(fileUrls)
    }

    ScrollColumn {
        id: content
        anchors.fill: parent
        anchors.topMargin: CommonStyle.spacing
        readonly property real rowWidth: width - CommonStyle.scrollBarWidth - 2 * CommonStyle.margin

        Rectangle {
            id: dropZone
            objectName: "imageDropArea"
            x: CommonStyle.margin
            width: content.rowWidth
            height: 110
            radius: CommonStyle.radius
            color: drop.containsDrag ? CommonStyle.selection : CommonStyle.field
            border.color: drop.containsDrag ? CommonStyle.accent : CommonStyle.border
            Row {
                anchors.fill: parent
                anchors.margins: 4
                spacing: 4
                visible: devazir.filePaths.length > 0
                // The program's own pictures of the images it read: a file
                // it refused never reaches an Image.
                Repeater {
                    model: devazir.previews.slice(0, 3)
                    Image {
                        height: parent.height
                        width: height
                        source: modelData
                        sourceSize.width: 128
                        sourceSize.height: 128
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                    }
                }
            }
            SText {
                anchors.centerIn: parent
                visible: devazir.filePaths.length === 0
                width: parent.width - 16
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                elide: Text.ElideNone
                text: qsTr("Drop images here to extract their colours")
                dim: true
            }
            DropArea {
                id: drop
                anchors.fill: parent
                keys: [DragKeys.urls]
                onDropped: if (drop.hasUrls) { panel.setImages(drop.urls); drop.accept() }
            }
        }
        SButton {
            objectName: "chooseImagesButton"
            x: CommonStyle.margin
            text: qsTr("Choose images\u2026")
            onClicked: imageDialog.open()
        }
        SliderField {
            objectName: "colorCount"
            x: CommonStyle.margin
            width: content.rowWidth
            label: qsTr("Colours")
            integer: true
            minValue: 1
            maxValue: 10
            value: devazir.nbColorsToExtract
            onCommitted: devazir.nbColorsToExtract = Math.round(value)
        }
        ComboField {
            objectName: "strategy"
            x: CommonStyle.margin
            width: content.rowWidth
            label: qsTr("Strategy")
            choices: panel.strategies.map(function (name, index) { return [name, index] })
            value: devazir.colorStrategy
            onCommitted: devazir.colorStrategy = value
        }
        ToggleField {
            objectName: "sortByHue"
            x: CommonStyle.margin
            width: content.rowWidth
            label: qsTr("Sort by hue")
            value: devazir.sortByHue
            onCommitted: devazir.sortByHue = value
        }
        Item {
            x: CommonStyle.margin
            width: content.rowWidth
            height: 44
            Row {
                id: swatches
                objectName: "swatches"
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3
                opacity: devazir.isReady ? 1.0 : 0.4
                Repeater {
                    id: swatchRepeater
                    model: devazir.colorsExtracted
                    Rectangle {
                        objectName: "swatch" + index
                        width: Math.min(36, (content.rowWidth - 9 * 3) / 10)
                        height: 36
                        radius: CommonStyle.radius
                        color: modelData
                        border.color: CommonStyle.border
                    }
                }
            }
            SBusyIndicator {
                anchors.centerIn: parent
                running: !devazir.isReady
                visible: running
            }
        }
        SText {
            objectName: "devazirMessage"
            x: CommonStyle.margin
            width: content.rowWidth
            visible: text !== ""
            wrapMode: Text.WordWrap
            elide: Text.ElideNone
            color: CommonStyle.warning
            text: devazir.message
        }
        ToggleField {
            objectName: "onePresetPerColor"
            x: CommonStyle.margin
            width: content.rowWidth
            label: qsTr("One preset per colour")
            value: devazir.onePresetPerColor
            onCommitted: devazir.onePresetPerColor = value
        }
        Row {
            x: CommonStyle.margin
            spacing: CommonStyle.spacing
            SButton {
                objectName: "generateButton"
                text: qsTr("Generate")
                highlighted: true
                enabled: !!panel.materialRef && swatchRepeater.count > 0
                onClicked: devazir.generateVariations()
            }
            SButton {
                objectName: "clearResultsButton"
                text: qsTr("Clear results")
                enabled: results.count > 0
                onClicked: { devazir.clearVariations(); resultList.updateDataAndResetSort() }
            }
        }
        SectionHeader { width: content.width - CommonStyle.scrollBarWidth; text: qsTr("Results"); foldable: false }
        // A click only selects a result, as in every grid of the window.
        SText {
            objectName: "resultsHint"
            x: CommonStyle.margin
            width: content.rowWidth
            visible: results.count > 0
            wrapMode: Text.WordWrap
            elide: Text.ElideNone
            dim: true
            text: qsTr("Double-click a variation to show it on the view.")
        }
        AssetGrid {
            id: results
            objectName: "resultsGrid"
            x: CommonStyle.margin
            width: content.rowWidth
            height: Math.max(cellHeight, Math.ceil(count / Math.max(1, Math.floor(width / cellWidth))) * cellHeight)
            interactive: false
            imageSize: 64
            model: resultList.assets
            dragKey: DragKeys.material
            onActivated: panel.materialActivated(assetRef, devazir.getDevazirCollectionReference())
        }
    }
}
