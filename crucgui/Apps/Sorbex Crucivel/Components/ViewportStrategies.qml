// The rules by which the views choose how to compute: the disk-cache
// strategies of an evaluation asked for by a change of resolution, and the
// engine's memory budget, both by lab.
import QtQuick 2.15
import QQCrucivel 1.0

QtObject {
    readonly property int exploreLab: 0
    readonly property int createLab: 1

    // {load, save}: in Create a session with temporary assets neither loads
    // nor saves, otherwise Create loads, computes and saves; the other labs
    // load from the cache and save.
    function cacheStrategies(lab, hasTemporaryAssets) {
        if (lab === createLab && hasTemporaryAssets)
            return { load: DiskCacheStrategyEnums.DoNotLoadCache, save: DiskCacheStrategyEnums.DoNotSaveCache };
        if (lab === createLab)
            return { load: DiskCacheStrategyEnums.LoadFromCacheAndCompute, save: DiskCacheStrategyEnums.SaveCache };
        return { load: DiskCacheStrategyEnums.LoadFromCache, save: DiskCacheStrategyEnums.SaveCache };
    }

    // Explore at 4096 pixels and more takes the full budget, every lab at
    // 2048 the high one, the rest the medium one.
    function budgetMode(lab, logResolution) {
        if (lab === exploreLab && logResolution >= 12)
            return QQSorbexBudgetManager.Full;
        if (logResolution >= 11)
            return QQSorbexBudgetManager.High;
        return QQSorbexBudgetManager.Medium;
    }
}
