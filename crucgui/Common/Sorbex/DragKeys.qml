// The keys under which assets travel in drags between panels and viewports.
pragma Singleton
import QtQuick 2.13

QtObject {
    // `Drag.source` carries `assetRef` (and `name`).
    readonly property string material: "sorbex/material-asset-ref"
    readonly property string filter: "sorbex/filter-asset-ref"
    // Files from outside the program.
    readonly property string urls: "text/uri-list"
}
