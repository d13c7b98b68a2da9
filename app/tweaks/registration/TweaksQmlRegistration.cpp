/*
 * Gathers the QML registrations of four classes into one call, which has to run before QML that
 * imports their module is loaded, or the types stay unknown there.
 */
#include "tweaks/registration/TweaksQmlRegistration.h"

#include "tweaks/budget/QQSorbexBudgetManager.h"
#include "tweaks/groups/TweakGroupListModel.h"
#include "tweaks/items/QQTweakedRenderableAsset.h"
#include "tweaks/monitoring/QQMonitoringRenderer.h"

namespace Tev::Sorbex {

void registerTweaksQmlTypes()
{
    TweakGroupListModel::registerQmlTypes();
    QQTweakedRenderableAsset::registerQmlType();
    QQSorbexBudgetManager::registerQmlType();
    Tev::MaterialUtils::QQMonitoringRenderer::registerQmlTypes();
}

} // namespace Tev::Sorbex
