// The parameters of a tweaked renderable (a QQTweakedRenderableAsset) by
// group, each edited by the field widget of its widget type. Dragging
// previews the value; releasing commits it as one undo step. An image
// parameter's "Choose…" asks for the file in a dialog.
import QtQuick 2.13
import QtQuick.Dialogs 1.3
import CommonStyle 1.0
import Utils 1.0
import Widgets.FieldWidgets 1.0

Column {
    id: list

    property var tweakedAsset: null
    readonly property alias groupCount: groups.count
    readonly property alias imageDialog: imageDialog

    FileDialog {
        id: imageDialog
        // The view of the image parameter the file is chosen for.
        property var view: null
        title: qsTr("Please select an image file")
        nameFilters: Utils.imageNameFilters()
        onAccepted: {
            if (view)
                view.imageUrl = fileUrl
            view = null
        }
        onRejected: view = null
    }

    // An enumeration's [label, value] pairs, read from the combo model of the
    // parameter's view (a list of C++ pairs does not reach QML as an array).
    function choicesOf(view) {
        const choices = []
        const entries = view ? view.enumValues : null
        if (!entries || entries.rowCount === undefined)
            return choices
        // The label and value roles of the combo model.
        const labelRole = 257, valueRole = 258
        for (let i = 0; i < entries.rowCount(); ++i) {
            const index = entries.index(i, 0)
            choices.push([entries.data(index, labelRole), entries.data(index, valueRole)])
        }
        return choices
    }

    spacing: 2

    Repeater {
        id: groups
        model: list.tweakedAsset ? list.tweakedAsset.groups : null
        CollapsibleSection {
            objectName: "tweakGroup_" + (nameRole === "" ? "General" : nameRole)
            width: list.width
            title: nameRole === "" ? qsTr("General") : nameRole
            visible: visibilityRole
            Repeater {
                model: tweaksRole
                FieldWidget {
                    objectName: "tweak_" + identifierRole
                    // The parameter's view, which the widget reads and writes.
                    readonly property var view: viewRole
                    x: CommonStyle.margin
                    width: parent.width - 2 * CommonStyle.margin
                    visible: model.visible
                    widgetType: widgetTypeRole
                    label: labelRole
                    // An image shows as the file of the image asset it names.
                    value: !viewRole ? undefined : widgetTypeRole === 6 ? viewRole.imageUrl : viewRole.value
                    minValue: defaultMinRole
                    maxValue: defaultMaxRole
                    integer: inputTypeRole >= 4 && inputTypeRole <= 7
                    choices: widgetTypeRole === 5 ? list.choicesOf(viewRole) : []
                    onPreviewed: viewRole.value = value
                    onCommitted: viewRole.committedValue = value
                    onBrowseRequested: {
                        imageDialog.view = viewRole
                        imageDialog.open()
                    }
                }
            }
        }
    }
}
