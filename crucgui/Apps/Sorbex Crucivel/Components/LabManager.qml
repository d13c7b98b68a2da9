// The four labs and the change from one to the other: a request shows the
// dimmer until the main window accepts it.
import QtQuick 2.15

QtObject {
    id: manager

    readonly property var labNames: ["Explore", "Create", "Devazir", "Manage"]
    readonly property int exploreLab: 0
    readonly property int createLab: 1
    readonly property int devazirLab: 2
    readonly property int manageLab: 3

    property int currentLab: createLab
    // The lab asked for, -1 while no change is pending.
    property int pendingLab: -1
    readonly property bool changing: pendingLab !== -1

    signal signal_LabChangeRequested(int labIndex)

    function requestLabChange(labIndex) {
        if (pendingLab !== -1)
            console.warn("We received a resquest to change from lab %0 to lab %1 but we're already trying to change to lab %2!"
                         .replace("%0", currentLab).replace("%1", labIndex).replace("%2", pendingLab));
        pendingLab = labIndex;
        signal_LabChangeRequested(labIndex);
    }

    function acceptLabChange(labIndex) {
        if (labIndex !== pendingLab)
            console.warn("We received acceptance to change from %0 to lab %1 but we were expecting to change to lab %2!"
                         .replace("%0", currentLab).replace("%1", labIndex).replace("%2", pendingLab));
        console.info("Changing from lab \"%3\" (number %1) to lab \"%4\" (number %2)"
                     .replace("%1", currentLab).replace("%2", labIndex)
                     .replace("%3", labNames[currentLab]).replace("%4", labNames[labIndex]));
        currentLab = labIndex;
        pendingLab = -1;
    }
}
