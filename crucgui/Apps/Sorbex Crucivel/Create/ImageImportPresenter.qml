// Where imported photographs go: on an empty stack they start it, by the
// chosen kind of import (Image to Material over the photograph over Base
// Material, Multiangle to Material over the photographs, or the photographs
// as bitmaps); on a stack with layers they go directly under its topmost
// photograph filter, whose input they then cover, or on top of a stack
// without one.
import QtQuick 2.15
import QQCrucivel 1.0

QtObject {
    id: presenter

    // The QQTree of the layer panel and its document.
    property var tree: null
    property var document: null
    // How photographs start a stack: a StackDataModelRoles.ImageDropType.
    property int dropType: StackDataModelRoles.ImageLayerWithI2M

    // Files that are no photographs and no cooked archives, and photographs
    // that cannot be read (at their header or while decoding), are left out;
    // `reasons` says why, one after the other.
    signal nothingImported(string reasons)
    // Some of the files were left out, the others imported.
    signal someRefused(string reasons)

    // The names of the filters that make a material of the photographs below.
    readonly property var photographFilters: ["Image to Material", "Multiangle To Material"]

    // The row of LAYERS of the topmost photograph filter, or -1.
    function photographFilterRow() {
        var layers = tree.flattenedTreeModel;
        for (var row = 0; row < layers.rowCount(); ++row) {
            var index = layers.index(row, 0);
            if (layers.data(index, StackDataModelRoles.LayerType) === StackDataModelRoles.RegularLayer
                    && photographFilters.indexOf(layers.data(index, StackDataModelRoles.Name)) >= 0)
                return row;
        }
        return -1;
    }

    // The requests of judgeImports made here and not yet answered, each
    // with the refusals of its files before decoding.
    property var pendingJudgements: ({})

    property Connections judgements: Connections {
        target: presenter.document
        function onImportsJudged(request, kept, refusals) {
            var before = presenter.pendingJudgements[request];
            if (before === undefined)
                return;
            delete presenter.pendingJudgements[request];
            presenter.insertJudged(kept, before.concat(refusals));
        }
    }

    function importUrls(urls) {
        if (!tree)
            return;
        var texts = [];
        for (var i = 0; i < urls.length; ++i)
            texts.push(urls[i].toString());
        var refusals = [];
        if (!document) {
            insertJudged(texts, refusals);
            return;
        }
        // Judged off the GUI thread, from the header on (a header check may
        // take long): some readers refuse a photograph only while decoding
        // it, and no layer is made of it either.
        pendingJudgements[document.judgeImports(texts)] = refusals;
    }

    function insertJudged(texts, refusals) {
        if (!tree)
            return;
        if (texts.length === 0) {
            nothingImported(refusals.join(" "));
            return;
        }
        var before = tree.stackDataModel.rowCount();
        if (!tree.treeCanBeSaved) {
            tree.insertImageLayerFromUrlsInEmptyTree(texts, dropType);
        } else {
            var filterRow = photographFilterRow();
            var images = filterRow >= 0
                    ? tree.insertUrls(texts, filterRow, StackDataModelRoles.Under)
                    : tree.insertUrls(texts, tree.topIndex(), StackDataModelRoles.Above);
            if (images.length > 0)
                tree.insertImageLayerFromUrlsInEmptyTree(images, dropType);
        }
        if (tree.stackDataModel.rowCount() === before)
            nothingImported(refusals.join(" "));
        else if (refusals.length > 0)
            someRefused(refusals.join(" "));
    }
}
