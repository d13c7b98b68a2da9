// The shared widgets driven by mouse and keys: search entry, sliders that
// preview while dragged and commit once on release, the field widget of each
// parameter widget type, the confirmation and text prompts, and the look of
// a gallery of them.
import QtQuick 2.13
import QtQuick.Controls 2.13
import QtTest 1.13
import CommonStyle 1.0
import Widgets 1.0
import Widgets.FieldWidgets 1.0
import Popups 1.0
import Utils 1.0
import Style 1.0
import Sorbex 1.0 as Library

Item {
    id: root
    width: 360
    height: 520

    Rectangle { anchors.fill: parent; color: CommonStyle.panel }
    // The window's Undo, as the main window has it.
    property int undos: 0
    Shortcut { sequences: [StandardKey.Undo]; onActivated: ++root.undos }

    readonly property string markup: "<b>W</b>"
    TextMetrics { id: literal; text: root.markup }
    Component { id: markupText; SText { text: root.markup } }
    Component { id: markupCheck; SCheckBox { text: root.markup } }
    Component { id: markupButton; SButton { text: root.markup } }
    Component { id: markupMenuItem; SMenuItem { text: root.markup } }
    Component { id: markupCombo; SComboBox { width: 200; model: [root.markup] } }
    // A cell of COLOR EXTRACTION's results, as small as that grid makes them.
    Component { id: resultCell; Library.AssetThumbnail { x: 8; y: 8; width: 72; height: 90; imageSize: 64 } }
    // A parameter's row as wide as LAYERS shows it.
    Component { id: layersRow; SliderField { width: 240; value: 0.5 } }

    Column {
        id: gallery
        x: 8
        y: 8
        width: 344
        spacing: 6
        SText { text: "Widgets"; font.pixelSize: CommonStyle.fontSizeHeading }
        Row {
            spacing: 6
            SButton { text: "Button" }
            SButton { text: "Default"; highlighted: true }
            SToolButton { glyph: "\u2699"; checkable: true; checked: true }
            SCheckBox { text: "Check"; checked: true }
        }
        SearchField { id: search; width: parent.width }
        SComboBox { id: combo; width: parent.width; model: ["First", "Second", "Third"] }
        SSlider {
            id: slider
            width: parent.width
            from: 0
            to: 100
            value: 20
            property var previews: []
            property var commits: []
            onPreviewed: previews.push(value)
            onCommitted: commits.push(value)
        }
        SProgressBar { width: parent.width; value: 0.4 }
        SectionHeader { id: section; width: parent.width; text: "Section" }
        FieldWidget {
            id: field
            width: parent.width
            label: "Roughness"
            value: 0.5
            property var commits: []
            onCommitted: commits.push(value)
        }
    }

    // Out of the gallery's sight: an angle row in a tall section.
    Column {
        id: angleSection
        x: root.width
        width: 300
        height: 240
        AngleField { id: angleField; width: parent.width; label: "Rotation"; value: 0 }
    }

    ConfirmationPopup {
        id: confirmation
        title: "Confirm"
        text: "Remove it?"
        property int answers: 0
        property bool lastAnswer: false
        onAccepted: { answers++; lastAnswer = true }
        onRejected: { answers++; lastAnswer = false }
    }
    TextInputPopup {
        id: prompt
        title: "Name"
        property var values: []
        onAccepted: values.push(value)
    }

    function findChild(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        const children = item.children
        for (let i = 0; i < children.length; ++i) {
            const found = findChild(children[i], name)
            if (found)
                return found
        }
        if (item.contentItem && item.contentItem !== item) {
            const inner = findChild(item.contentItem, name)
            if (inner)
                return inner
        }
        return null
    }

    TestCase {
        name: "Widgets"
        when: windowShown

        function test_a_gallery_look() {
            verify(fixture.matchesReference(root, "widgets_gallery"), fixture.lastMessage())
        }

        function test_bundled_fonts_and_theme() {
            compare(CommonStyle.sans.status, FontLoader.Ready)
            compare(CommonStyle.sansBold.status, FontLoader.Ready)
            compare(CommonStyle.mono.status, FontLoader.Ready)
            compare(Fonts.family, "DejaVu Sans")
            compare(Fonts.monoFamily, "DejaVu Sans Mono")
            compare(Theme.background, CommonStyle.background)
            verify(Style.materialLibraryMaximumHeightRatio > 0 && Style.materialLibraryMaximumHeightRatio < 1)
        }

        function test_search_typing_and_clearing() {
            search.forceActiveFocus()
            keyClick(Qt.Key_B)
            keyClick(Qt.Key_R)
            compare(search.text, "br")
            const clear = findChild(search, "clearSearchButton")
            verify(clear.visible)
            mouseClick(clear)
            compare(search.text, "")
            verify(!clear.visible)
            keyClick(Qt.Key_X)
            keyClick(Qt.Key_Escape)
            compare(search.text, "")
        }

        function test_slider_previews_while_dragging_and_commits_once() {
            slider.previews = []
            slider.commits = []
            const y = slider.height / 2
            const startX = slider.leftPadding + slider.visualPosition * slider.availableWidth
            mousePress(slider, startX, y)
            for (let step = 1; step <= 5; ++step)
                mouseMove(slider, startX + step * 20, y)
            mouseRelease(slider, startX + 100, y)
            verify(slider.previews.length >= 3, "previews " + slider.previews.length)
            compare(slider.commits.length, 1)
            verify(slider.commits[0] > 20)
            compare(slider.commits[0], slider.value)
            // Keys commit at once.
            slider.forceActiveFocus()
            keyClick(Qt.Key_Left)
            compare(slider.commits.length, 2)
        }

        function test_field_widget_per_type_data() {
            return [
                { tag: "number", type: 0, value: 0.5, editor: "fieldEntry0" },
                { tag: "slider", type: 1, value: 0.5, editor: "fieldSlider0" },
                { tag: "slider of three", type: 1, value: [0.1, 0.2, 0.3], editor: "fieldSlider2" },
                { tag: "slider of a vector", type: 1, value: Qt.vector2d(0.1, 0.2), editor: "fieldSlider1" },
                { tag: "colour of a vector", type: 3, value: Qt.vector3d(1, 0.5, 0), editor: "fieldSlider2" },
                { tag: "angle", type: 2, value: 90, editor: "fieldSlider0" },
                { tag: "colour", type: 3, value: [1, 0, 0], editor: "colorSwatch" },
                { tag: "toggle", type: 4, value: 1, editor: "fieldToggle" },
                { tag: "combo", type: 5, value: 2, editor: "fieldCombo" },
                { tag: "image", type: 6, value: "file:///tmp/a.png", editor: "browseButton" },
            ]
        }
        function test_field_widget_per_type(data) {
            field.value = data.value
            field.minValue = 0
            field.maxValue = data.type === 2 ? 360 : 1
            field.choices = [["Low", 1], ["High", 2]]
            field.widgetType = data.type
            tryVerify(function () { return field.item !== null })
            const editor = findChild(field.item, data.editor)
            verify(editor !== null, "editor " + data.editor)
            verify(editor.visible)
        }

        // The dial's needle points from the dial's centre at the angle, for
        // every angle, in a section taller than the row as VIEWER SETTINGS
        // places it (it once turned about a point half the section's height
        // below the needle).
        function test_angle_dial_needle_stays_in_its_dial() {
            const dial = findChild(angleSection, "angleDial")
            const needle = findChild(angleSection, "angleNeedle")
            const radius = dial.width / 2
            for (const angle of [0, 90, 180, 300]) {
                angleField.value = angle
                const tip = needle.mapToItem(dial, 1, 0)
                const foot = needle.mapToItem(dial, 1, needle.height)
                fuzzyCompare(foot.x, radius, 0.5, "foot at " + angle)
                fuzzyCompare(foot.y, radius, 0.5, "foot at " + angle)
                const radians = angle * Math.PI / 180
                fuzzyCompare(tip.x, radius + needle.height * Math.sin(radians), 0.5, "tip at " + angle)
                fuzzyCompare(tip.y, radius - needle.height * Math.cos(radians), 0.5, "tip at " + angle)
            }
        }

        function test_toggle_and_combo_commit_typed_values() {
            field.commits = []
            field.choices = [["Low", 1], ["High", 2]]
            field.value = 0
            field.widgetType = 4
            tryVerify(function () { return field.item !== null })
            mouseClick(findChild(field.item, "fieldToggle"))
            compare(field.commits, [1])
            field.value = 1
            field.widgetType = 5
            const combo = findChild(field.item, "fieldCombo")
            compare(combo.currentText, "Low")
            mouseClick(combo)
            tryVerify(function () { return combo.popup.opened })
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Return)
            compare(field.commits, [1, 2])
        }

        // Each row of an open list shows its text: the pixels of the second
        // row hold the text's colour (a row whose text got no height showed
        // its background alone).
        function test_combo_list_rows_show_their_text() {
            mouseClick(combo)
            tryVerify(function () { return combo.popup.opened })
            tryVerify(function () { return combo.popup.contentItem.itemAtIndex(1) !== null })
            const row = combo.popup.contentItem.itemAtIndex(1)
            compare(row.contentItem.text, "Second")
            tryVerify(function () { return row.contentItem.height > 0 })
            waitForRendering(root)
            const shot = grabImage(root)
            const place = row.mapToItem(root, 0, 0)
            let textPixels = 0
            for (let x = Math.ceil(place.x); x < place.x + row.width && x < shot.width; ++x) {
                for (let y = Math.ceil(place.y); y < place.y + row.height && y < shot.height; ++y) {
                    if (shot.pixel(x, y).r > 0.6)
                        ++textPixels
                }
            }
            verify(textPixels > 20, "the row's text drew " + textPixels + " bright pixels")
            keyClick(Qt.Key_Escape)
            tryVerify(function () { return !combo.popup.visible })
        }

        // Names and labels come from files: markup in them is shown as the
        // characters it is. Drawn as styled text, "<b>W</b>" is a bold W alone.
        function test_text_from_files_shows_as_text_data() {
            return [
                { tag: "text", component: markupText, shown: function (item) { return item } },
                { tag: "check box", component: markupCheck, shown: function (item) { return item.contentItem } },
                { tag: "button", component: markupButton, shown: function (item) { return item.contentItem } },
                { tag: "menu row", component: markupMenuItem, shown: function (item) { return item.contentItem } },
                { tag: "drop-down", component: markupCombo, shown: function (item) { return item.contentItem } },
                { tag: "drop-down row", component: markupCombo, shown: function (item) {
                    mouseClick(item)
                    tryVerify(function () { return item.popup.opened })
                    tryVerify(function () { return item.popup.contentItem.itemAtIndex(0) !== null })
                    return item.popup.contentItem.itemAtIndex(0).contentItem
                } },
            ]
        }

        function test_text_from_files_shows_as_text(data) {
            const item = createTemporaryObject(data.component, root)
            verify(item !== null)
            const shown = data.shown(item)
            compare(shown.text, root.markup)
            literal.font = shown.font
            verify(Math.abs(shown.contentWidth - literal.advanceWidth) < 2,
                   "the text takes " + shown.contentWidth + " pixels, its characters " + literal.advanceWidth)
            if (item.popup && item.popup.visible) {
                keyClick(Qt.Key_Escape)
                tryVerify(function () { return !item.popup.visible })
            }
        }

        // A parameter's name is read whole: one that does not fit the label
        // column goes on to further lines, and the row grows to hold it
        // ("Ambient Occlusion Intensity" showed as "Ambient Occlusi…").
        function test_a_long_parameter_name_is_shown_whole_data() {
            return [
                { tag: "short", label: "Roughness", lines: 1 },
                { tag: "long", label: "Ambient Occlusion Intensity", lines: 3 },
            ]
        }
        function test_a_long_parameter_name_is_shown_whole(data) {
            const row = createTemporaryObject(layersRow, root, { label: data.label })
            const label = findChild(row, "fieldLabel")
            compare(label.lineCount, data.lines)
            verify(!label.truncated, label.text)
            verify(row.height >= label.y + label.height)
            if (data.lines === 1)
                compare(row.height, CommonStyle.controlHeight)
        }

        // A cell's name longer than its two lines is read whole in a
        // tooltip while the pointer rests on the cell ("Yard crate three -
        // col…" showed nothing more); a name that fits shows none.
        function test_a_cut_cell_name_is_read_whole_in_a_tooltip_data() {
            return [
                { tag: "fits", name: "Planks", tip: false },
                { tag: "cut", name: "Yard crate three - color_extraction_1", tip: true },
            ]
        }
        function area(cell) {
            for (let i = 0; i < cell.children.length; ++i)
                if (cell.children[i].hoverEnabled !== undefined && cell.children[i].containsMouse !== undefined)
                    return cell.children[i]
            return null
        }
        function test_a_cut_cell_name_is_read_whole_in_a_tooltip(data) {
            const cell = createTemporaryObject(resultCell, root, { name: data.name })
            compare(findChild(cell, "assetName").truncated, data.tip)
            mouseMove(cell, cell.width / 2, cell.height / 2)
            if (data.tip) {
                tryVerify(function () { return cell.ToolTip.toolTip.visible }, 5000, "no tooltip")
                compare(cell.ToolTip.toolTip.text, data.name)
            } else {
                verify(area(cell).containsMouse)
                verify(!cell.ToolTip.visible)
            }
            mouseMove(root, root.width - 4, root.height - 4)
        }

        function test_number_entry_commits_clamped_and_refuses_garbage() {
            field.commits = []
            field.value = 0.5
            field.minValue = 0
            field.maxValue = 1
            field.widgetType = 0
            tryVerify(function () { return field.item !== null })
            const entry = findChild(field.item, "fieldEntry0")
            entry.forceActiveFocus()
            entry.selectAll()
            keyClick(Qt.Key_7)
            keyClick(Qt.Key_Return)
            compare(field.commits, [1])
            entry.forceActiveFocus()
            entry.selectAll()
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_Return)
            compare(field.commits, [1])
            compare(entry.text, "0.500")
        }

        // Return ends the edit and gives the keyboard back: Undo then
        // reaches the window's shortcut, where the field kept the keyboard
        // and took it for its own text; the focus given up commits nothing
        // more.
        function test_undo_reaches_the_window_after_return_in_a_number_entry() {
            field.commits = []
            field.value = 0.5
            field.minValue = 0
            field.maxValue = 1
            field.widgetType = 0
            tryVerify(function () { return field.item !== null })
            const entry = findChild(field.item, "fieldEntry0")
            entry.forceActiveFocus()
            entry.selectAll()
            keyClick(Qt.Key_0)
            keyClick(Qt.Key_Period)
            keyClick(Qt.Key_2)
            const before = root.undos
            keyClick(Qt.Key_Return)
            compare(field.commits, [0.2])
            verify(!entry.activeFocus, "the entry keeps the keyboard after Return")
            keyClick(Qt.Key_Z, Qt.ControlModifier)
            compare(root.undos, before + 1)
            compare(field.commits, [0.2])
        }

        function test_confirmation_answers() {
            confirmation.open()
            tryVerify(function () { return confirmation.opened })
            mouseClick(findChild(confirmation.contentItem, "acceptButton"))
            tryVerify(function () { return !confirmation.visible })
            compare(confirmation.answers, 1)
            verify(confirmation.lastAnswer)
            confirmation.open()
            tryVerify(function () { return confirmation.opened })
            mouseClick(findChild(confirmation.contentItem, "rejectButton"))
            compare(confirmation.answers, 2)
            verify(!confirmation.lastAnswer)
        }

        function test_text_prompt_refuses_an_empty_name() {
            prompt.values = []
            prompt.value = ""
            prompt.open()
            tryVerify(function () { return prompt.opened })
            const accept = findChild(prompt.contentItem, "acceptButton")
            verify(!accept.enabled)
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_Return)
            compare(prompt.values.length, 0)
            verify(prompt.visible)
            keyClick(Qt.Key_W)
            keyClick(Qt.Key_Return)
            compare(prompt.values, ["w"])
            verify(!prompt.visible)
        }

        function test_section_folds_on_click() {
            verify(section.expanded)
            mouseClick(section)
            verify(!section.expanded)
            mouseClick(section)
            verify(section.expanded)
        }

        function test_utils_data() {
            return [
                { tag: "bytes", value: Utils.formatSize(512), expected: "512 B" },
                { tag: "kilobytes", value: Utils.formatSize(1536), expected: "1.5 KB" },
                { tag: "gigabytes", value: Utils.formatSize(2 * 1024 * 1024 * 1024), expected: "2.0 GB" },
                { tag: "unknown size", value: Utils.formatSize(-1), expected: "-" },
                { tag: "path of a URL", value: Utils.urlToPath("file:///tmp/a%20b.png"), expected: "/tmp/a b.png" },
                { tag: "base name", value: Utils.baseName("file:///tmp/dir/"), expected: "dir" },
                { tag: "vector components", value: Utils.toComponents(Qt.vector3d(1, 2, 3)), expected: [1, 2, 3] },
                { tag: "list components", value: Utils.toComponents([0.5, 0.25]), expected: [0.5, 0.25] },
                { tag: "number components", value: Utils.toComponents(7), expected: [7] },
                { tag: "vector back", value: Utils.fromComponents(Qt.vector4d(0, 0, 0, 0), [1, 2, 3, 4]),
                  expected: Qt.vector4d(1, 2, 3, 4) },
                { tag: "number back", value: Utils.fromComponents(0.5, [0.75]), expected: 0.75 },
            ]
        }
        // What the photograph dialogs offer: every suffix once, in the
        // filter of all readable formats and in each format's own.
        function test_image_name_filters() {
            const filters = Utils.imageNameFilters()
            verify(filters.length > 1)
            const all = filters[0]
            verify(all.startsWith("Image ("), all)
            for (const filter of filters) {
                const patterns = filter.substring(filter.lastIndexOf("(") + 1, filter.length - 1).split(" ")
                verify(patterns.length > 0 && patterns.every(p => /^\*\.[a-z0-9]+$/.test(p)), filter)
                compare(new Set(patterns).size, patterns.length, filter)
            }
            for (const suffix of ["*.png", "*.jpg", "*.pbm", "*.pgm", "*.ppm", "*.psd", "*.psb", "*.dds"])
                verify(all.split(/[ ()]/).indexOf(suffix) >= 0, suffix + " in " + all)
        }
        function test_utils(data) {
            compare(data.value, data.expected)
        }
    }
}
