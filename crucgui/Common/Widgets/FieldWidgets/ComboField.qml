// A parameter with named values: `choices` holds [label, value] pairs.
import QtQuick 2.13
import Widgets 1.0

FieldRow {
    id: row

    property var choices: []

    function indexOfValue(v) {
        for (let i = 0; i < choices.length; ++i)
            if (Number(choices[i][1]) === Number(v))
                return i
        return -1
    }

    SComboBox {
        objectName: "fieldCombo"
        width: parent.width
        model: row.choices.map(function (choice) { return choice[0] })
        currentIndex: row.indexOfValue(row.value)
        onActivated: row.committed(row.choices[index][1])
    }
}
