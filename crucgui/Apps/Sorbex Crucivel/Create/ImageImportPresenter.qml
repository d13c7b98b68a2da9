// Where imported photographs go: on an empty stack they start it, by the
// chosen kind of import (Image to Material over the photograph over Base
// Material, Multiangle to Material over the photographs, or the photographs
// as bitmaps); on a stack with layers they are inserted on top.
import QtQuick 2.15
import QQCrucivel 1.0

QtObject {
    id: presenter

    // The QQTree of the layer panel and its document.
    property var tree: null
    property var document: null
    // How photographs start a stack: a StackDataModelRoles.ImageDropType.
    property int dropType: StackDataModelRoles.ImageLayerWithI2M

    // Files that are no photographs and no cooked archives are left out.
    signal nothingImported()

    function importUrls(urls) {
        if (!tree)
            return;
        var texts = [];
        for (var i = 0; i < urls.length; ++i)
            texts.push(urls[i].toString());
        if (document)
            texts = document.readableFiles(texts);
        if (texts.length === 0) {
            nothingImported();
            return;
        }
        var before = tree.stackDataModel.rowCount();
        if (!tree.treeCanBeSaved) {
            tree.insertImageLayerFromUrlsInEmptyTree(texts, dropType);
        } else {
            var images = tree.insertUrls(texts, tree.topIndex(), StackDataModelRoles.Above);
            if (images.length > 0)
                tree.insertImageLayerFromUrlsInEmptyTree(images, dropType);
        }
        if (tree.stackDataModel.rowCount() === before)
            nothingImported();
    }
}
