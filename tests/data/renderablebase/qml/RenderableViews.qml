// Reads the views the test hands in as context properties ("views", "normalView")
// and drives the render cache service; the test reads the results back.
import QtQml 2.12
import QQCrucivel 1.0

QQRenderableCacheService {
    id: service

    property string normalUsage: normalView.resolvedUsage
    property int normalBaseUsage: normalView.baseUsage
    property string normalDisplayName: normalView.usageDisplayName
    property string normalLine: normalView.width + " x " + normalView.height + " " + normalView.colorChannelsName
                                + " " + normalView.colorChannelsPrecision
    property int normalTexture: normalView.textureName
    property bool normalGrey: normalView.isGrayScale
    property int normalRow: views.getIndex("normal")
    property int missingRow: views.getIndex("Normal")
    property int comboWidget: ParameterDesc.Widget_Combobox
    property int imageType: ParameterDesc.Image
    property string folderBefore: ""
    property string folderAfter: ""

    function moveCache(path) {
        folderBefore = service.cacheFolderPath()
        service.resetCacheFolder(path)
        folderAfter = service.cacheFolderPath()
    }
}
