// The session of the open project for every view of the program: undo and
// redo where the lab has them, and the opening of a material as the
// document, each lab in its own way.
pragma Singleton
import QtQuick 2.13
import QQCrucivel 1.0

QQSession {
    id: session
    objectName: "CrucivelSession"

    readonly property int exploreLab: 0
    readonly property int createLab: 1
    readonly property int devazirLab: 2
    readonly property int manageLab: 3

    // Undo and redo belong to Explore and Create only.
    function undo() {
        if (currentLab === exploreLab || currentLab === createLab)
            doGenericUndo()
    }
    function redo() {
        if (currentLab === exploreLab || currentLab === createLab)
            doGenericRedo()
    }
    // Opens a material (its collection undefined for search results,
    // presets and inspirations). Create takes stacks only; there the cache
    // is used when asked and the session has no temporary assets, or when
    // forced.
    function updateDocumentRequested(assetRef, collectionRef, useCache, forceUseCache) {
        const collection = collectionRef === undefined ? null : collectionRef
        if (currentLab === createLab) {
            const cached = useCache && (!hasTemporaryAssets || forceUseCache)
            setDocumentIfTree(assetRef, collection,
                              cached ? DiskCacheStrategyEnums.LoadFromCacheAndCompute : DiskCacheStrategyEnums.DoNotLoadCache,
                              cached ? DiskCacheStrategyEnums.SaveCache : DiskCacheStrategyEnums.DoNotSaveCache)
        } else {
            setDocument(assetRef, collection,
                        useCache ? DiskCacheStrategyEnums.LoadFromCache : DiskCacheStrategyEnums.DoNotLoadCache,
                        useCache ? DiskCacheStrategyEnums.SaveCache : DiskCacheStrategyEnums.DoNotSaveCache)
        }
    }
}
