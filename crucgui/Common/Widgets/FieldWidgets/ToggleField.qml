// An on/off parameter; the value keeps its type (a number 0/1 or a boolean).
import QtQuick 2.13
import Widgets 1.0

FieldRow {
    id: row

    SCheckBox {
        objectName: "fieldToggle"
        checked: !!Number(row.value)
        onToggled: row.committed(typeof row.value === "boolean" ? checked : (checked ? 1 : 0))
    }
}
