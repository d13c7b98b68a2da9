/*
 * Fills the class registry, Qt's meta types and the asset database's type list in a single guarded
 * pass. Classes come first, with their versions and older names, then the meta types, and then the
 * updaters, which are filed under class names. Callers that arrive during the pass wait on the
 * mutex, so none returns normally before everything is declared; later ones see the flag and skip
 * the lock.
 */
#include "renderablebase/registration/RenderableBaseRegistration.h"

#include "renderablebase/CrucSurface.h"
#include "renderablebase/RenderParameters.h"
#include "renderablebase/WorkflowChannel.h"
#include "renderablebase/assets/FilterDescAsset.h"
#include "renderablebase/descriptions/RenderableIODesc.h"
#include "renderablebase/presets/RenderablePreset.h"
#include "renderablebase/registration/FormatUpdaters.h"
#include "renderablebase/workflows/UserWorkflow.h"
#include "renderablebase/workflows/WorkflowAsset.h"
#include "renderablebase/workflows/WorkflowData.h"

#include "assets/AssetDatabaseService.h"

#include "data/serialization/ClassRegistry.h"

#include <atomic>
#include <mutex>

namespace Tev::RenderableBase {

namespace {

// T needs a static meta object, whose class name is the current name that the alias leads to. A
// null olderName declares the version alone.
template <class T>
void declareWithAlias(int version, const char* olderName)
{
    Tev::Data::declareType<T>(version);
    if (olderName)
        Tev::Data::declareClassNameAlias(QString::fromLatin1(olderName),
                                         QString::fromLatin1(T::staticMetaObject.className()));
}

std::mutex& registrationMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

void registerTypes()
{
    static std::atomic<bool> registered{false};
    if (registered.load())
        return;
    std::lock_guard<std::mutex> lock(registrationMutex());
    // Asked again under the lock, because another thread may have finished the whole pass while
    // this one was waiting.
    if (registered.load())
        return;

    declareWithAlias<FilterDescAsset>(FilterDescAsset::ClassVersion, nullptr);
    declareWithAlias<ParameterDesc>(ParameterDesc::ClassVersion, "Tev::Sorbex::v2::ParameterDesc");
    declareWithAlias<IODesc>(IODesc::ClassVersion, "Tev::Sorbex::v2::IODesc");
    declareWithAlias<InputDesc>(InputDesc::ClassVersion, "Tev::Sorbex::v2::InputDesc");
    declareWithAlias<OutputDesc>(OutputDesc::ClassVersion, "Tev::Sorbex::v2::OutputDesc");
    declareWithAlias<RenderableIODesc>(RenderableIODesc::ClassVersion, "Tev::Sorbex::v2::RenderableIODesc");
    declareWithAlias<RenderablePreset>(RenderablePreset::ClassVersion, "Tev::Sorbex::v2::RenderablePreset");
    // The usage and the workflow channel, the usage's older name, its updater
    // and its variant form; shared with code that reads usages on its own.
    registerUsageTypes();
    declareWithAlias<WorkflowData>(WorkflowData::ClassVersion, "Tev::Sorbex::v2::WorkflowData");

    registerSurfaceMetaTypes();
    registerRenderParametersMetaType();
    registerUserWorkflowMetaType();
    qRegisterMetaType<RenderablePreset*>("Tev::RenderableBase::RenderablePreset*");
    Tev::Assets::AssetDatabaseService::registerAssetType(FilterDescAsset::typeName());

    // Taken from the meta objects, so the updaters use the same class names that the aliases above
    // point to. Each workflow updater covers one jump, 100 to 200 or 200 to 300, and a version 100
    // document needs both.
    const QString preset = QString::fromLatin1(RenderablePreset::staticMetaObject.className());
    const QString workflow = QString::fromLatin1(WorkflowData::staticMetaObject.className());
    Tev::Data::declareClassUpdater(preset, 100, 200, &Updaters::renderablePreset100To200);
    Tev::Data::declareClassUpdater(workflow, 100, 200, &Updaters::workflowData100To200);
    Tev::Data::declareClassUpdater(workflow, 200, 300, &Updaters::workflowData200To300);

    Tev::Data::declareType<WorkflowAsset>(WorkflowAsset::ClassVersion);
    Tev::Assets::AssetDatabaseService::registerAssetType(WorkflowAsset::typeName());

    // Set last: set any earlier, it would let another thread pass the first check while
    // declarations are still being made. If a declaration throws, the flag stays false and the
    // next call starts over.
    registered.store(true);
}

} // namespace Tev::RenderableBase
