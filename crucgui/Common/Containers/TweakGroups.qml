// The parameters of a tweaked renderable (a QQTweakedRenderableAsset) by
// group, each edited by the field widget of its widget type. Dragging
// previews the value; releasing commits it as one undo step.
import QtQuick 2.13
import CommonStyle 1.0
import Widgets.FieldWidgets 1.0

Column {
    id: list

    property var tweakedAsset: null
    readonly property alias groupCount: groups.count

    // An enumeration's [label, value] pairs from the role's list of pairs.
    function choicesOf(enumValues) {
        const choices = []
        if (!enumValues)
            return choices
        for (let i = 0; i < enumValues.length; ++i) {
            const pair = enumValues[i]
            if (pair.first !== undefined)
                choices.push([pair.first, pair.second])
            else if (pair.length === 2)
                choices.push([pair[0], pair[1]])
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
                    x: CommonStyle.margin
                    width: parent.width - 2 * CommonStyle.margin
                    visible: model.visible
                    widgetType: widgetTypeRole
                    label: labelRole
                    value: viewRole ? viewRole.value : undefined
                    minValue: defaultMinRole
                    maxValue: defaultMaxRole
                    integer: inputTypeRole >= 4 && inputTypeRole <= 7
                    choices: list.choicesOf(enumValuesRole)
                    onPreviewed: viewRole.value = value
                    onCommitted: viewRole.committedValue = value
                }
            }
        }
    }
}
