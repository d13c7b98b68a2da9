/*
 * Probes process-wide registries, tables and loggers, and keeps the answers in one function-local
 * record that is handed out read-only. The name lists here serve as the probe keys:
 * recordBeforeMain walks each list and copies the entries that are already known into the record,
 * so an empty result list means that nothing was found. runStartupRegistrations then fills those
 * registries, so the recording has to come first; afterwards it would describe the registered
 * state instead. beforeMain can be called at any time, but its content means something only once
 * the recorded flag is set.
 */
#include "BeforeMain.h"
#include "colorvariations/DevazirLogger.h"
#include "assets/materialutils/export/tasks/ExportTaskData.h"

#include "assets/AssetDatabase.h"
#include "assets/AssetDatabaseService.h"
#include "assets/AssetsLogger.h"
#include "assets/materialutils/MaterialUtilsLogger.h"
#include "assets/projects/ProjectControl.h"
#include "core/BaseLogger.h"
#include "core/logging/Log.h"
#include "data/DataLogger.h"
#include "data/serialization/ClassRegistry.h"
#include "data/serialization/QVariantSerializer.h"
#include "filters/FiltersLogger.h"
#include "filters/controller/CppFilterAsset.h"
#include "kir/MemoryAllocator.h"
#include "metacompositing/MetaCompositingLogger.h"
#include "metacompositing/blend/BlendPresets.h"
#include "metacompositing/registration/MetaCompositingRegistration.h"
#include "metacompositing/structure/TreeNodeStructurer.h"
#include "news/AppUtilsLogger.h"
#include "renderablebase/RenderableBaseLogger.h"
#include "renderablebase/registration/RenderableBaseRegistration.h"
#include "settings/SettingsLogger.h"
#include "settings/UserSettingsDataObject.h"
#include "simpleassets/SimpleAssetsLogger.h"
#include "simpleassets/SimpleAssetsRegistration.h"
#include "sorbex/SorbexLogger.h"
#include "sorbex/assets/SorbexAssetsRegistration.h"
#include "systeminfo/GpuAdapters.h"
#include "systeminfo/SystemInfoLogger.h"
#include "vgrdatacontrol/controllers/ControllerRegistration.h"

#include <QSharedPointer>

namespace Tev::StartupTest {

namespace {

// Built on the first call, so no other static object's initialisation order matters. The writer
// and the reader both come through here and therefore share one object, whose address stays the
// same until the process ends.
BeforeMain& record()
{
    static BeforeMain state;
    return state;
}

// Keeps the messages the log registry delivers.
class Collector : public Tev::Core::Log::AbstractDelegate {
public:
    // The level is dropped, so messages that differ only in severity look the same in the record.
    void log(int, const QString& tag, const QString& text) override
    {
        // Tag and text are joined by a bar: tag "Assets" with text "x" is stored as "Assets|x". A
        // bar inside either part is not escaped. The result is UTF-8.
        lines.push_back((tag + QLatin1Char('|') + text).toStdString());
    }
    std::vector<std::string> lines;
};

} // namespace

// Keys for the declaredClasses probe. Matches are recorded in the order of this list, which need
// not be the order in which the registry received them.
const QStringList& registeredClassNames()
{
    static const QStringList names{
        // Asset database, in the link order of its source files.
        QStringLiteral("Tev::Assets::MetaDataItem"), QStringLiteral("Tev::Assets::AssetReference"),
        QStringLiteral("Tev::Assets::CollectionAsset"), QStringLiteral("Tev::Assets::AssetDatabase"),
        QStringLiteral("Tev::Assets::MetaData"), QStringLiteral("Tev::Assets::LinkedCollectionAsset"),
        // Projects.
        QStringLiteral("Tev::CrucProject::Document"), QStringLiteral("Tev::CrucProject::Session"),
        QStringLiteral("Tev::Assets::ProjectAsset"),
        // Renderable descriptions.
        QStringLiteral("Tev::RenderableBase::WorkflowData"), QStringLiteral("Tev::RenderableBase::ParameterDesc"),
        QStringLiteral("Tev::RenderableBase::WorkflowAsset"), QStringLiteral("Tev::RenderableBase::Usage"),
        QStringLiteral("Tev::RenderableBase::WorkflowChannel"), QStringLiteral("Tev::RenderableBase::RenderableIODesc"),
        QStringLiteral("Tev::RenderableBase::RenderablePreset"), QStringLiteral("Tev::RenderableBase::InputDesc"),
        QStringLiteral("Tev::RenderableBase::FilterDescAsset"), QStringLiteral("Tev::RenderableBase::IODesc"),
        QStringLiteral("Tev::RenderableBase::OutputDesc"),
        // Engine service and simple assets.
        QStringLiteral("Tev::Sorbex::SorbexArchiveAsset"), QStringLiteral("Tev::Sorbex::SorbexMaterialAsset"),
        QStringLiteral("Tev::Sorbex::SorbexFilterAsset"), QStringLiteral("Tev::SimpleAssets::VersionedImage"),
        QStringLiteral("Tev::SimpleAssets::RenderablePresetAsset"), QStringLiteral("Tev::SimpleAssets::ImageAsset"),
        // Compiled filters.
        QStringLiteral("Tev::Filters::CppFilterAsset"),
        QStringLiteral("Tev::MaterialUtils::ExportTaskData"), QStringLiteral("Tev::MaterialUtils::ExportTaskListData"),
        // Layer stack and user settings.
        QStringLiteral("Tev::MetaCompositing::Tree"), QStringLiteral("Tev::MetaCompositing::TreeAsset"),
        QStringLiteral("Tev::MetaCompositing::TreeNode"), QStringLiteral("Tev::Settings::UserSettingsDataObject"),
    };
    return names;
}

// None of these names appears in registeredClassNames. They are probed by resolving them, not by
// asking whether they are declared.
const QStringList& aliasedClassNames()
{
    static const QStringList names{
        QStringLiteral("Tev::Assets::ImageAsset"),          QStringLiteral("Tev::Assets::VersionedImage"),
        QStringLiteral("Tev::Sorbex::v2::ParameterDesc"),   QStringLiteral("Tev::Sorbex::v2::RenderablePreset"),
        QStringLiteral("Tev::Sorbex::v2::SorbexArchiveAsset"), QStringLiteral("Tev::MetaCompositing::v2::Tree"),
        QStringLiteral("Tev::MetaCompositing::v2::TreeNode"), QStringLiteral("Tev::CrucProject::DocumentData"),
        QStringLiteral("Tev::CrucProject::SessionData"),     QStringLiteral("Tev::Filters::v2::CppFilterAsset"),
        QStringLiteral("Tev::MaterialUtils::v2::ExportTaskData"), QStringLiteral("Tev::MaterialUtils::v2::ExportTaskListData"),
    };
    return names;
}

// Both names are also in registeredClassNames; here they are looked up in the variant serialiser,
// which is a separate table from the class registry.
const QStringList& variantTypeNames()
{
    static const QStringList names{QStringLiteral("Tev::SimpleAssets::VersionedImage"),
                                   QStringLiteral("Tev::RenderableBase::Usage")};
    return names;
}

const QStringList& nodeFlavours()
{
    static const QStringList names{QStringLiteral("blend"), QStringLiteral("image"), QStringLiteral("filter"),
                                   QStringLiteral("material")};
    return names;
}

// The table holds the addresses of accessor functions, so building it calls none of them. A logger
// is first reached through this table when a caller invokes the pointer. The category is a label
// kept beside the accessor, and it is what boundLoggers receives.
const std::vector<ModuleLogger>& moduleLoggers()
{
    static const std::vector<ModuleLogger> loggers{
        {"Base", &Tev::CrucBase::baseLogger},
        {"Data", &Tev::Data::dataLogger},
        {"Assets", &Tev::Assets::assetsLogger},
        {"SimpleAssets", &Tev::SimpleAssets::simpleAssetsLogger},
        {"RenderableBase", &Tev::RenderableBase::renderableBaseLogger},
        {"SorbexService", &Tev::Sorbex::sorbexLogger},
        {"MetaCompositing", &Tev::MetaCompositing::metaCompositingLogger},
        {"RuntimeInfo", &Tev::RuntimeInfo::runtimeInfoLogger},
        {"Settings", &Tev::Settings::settingsLogger},
        {"AppUtils", &Tev::AppUtils::appUtilsLogger},
        {"Filters", &Tev::Filters::filtersLogger},
        {"MaterialUtils", &Tev::MaterialUtils::materialUtilsLogger},
        {"Devazir", &Tev::Devazir::devazirLogger},
    };
    return loggers;
}

// Call it once, before runStartupRegistrations. The lists are appended to and never cleared, so a
// second call would repeat their entries, while the scalar fields and unboundOutput would simply
// be overwritten.
void recordBeforeMain()
{
    BeforeMain& state = record();
    for (const QString& name : registeredClassNames()) {
        // Either sign is enough: a declaration, or a version other than -1, the value that stands
        // for an unknown class.
        if (Tev::Data::isClassDeclared(name) || Tev::Data::getClassVersion(name) != -1)
            state.declaredClasses << name;
    }
    for (const QString& name : aliasedClassNames()) {
        // A name that resolves to itself counts as having no alias, so only a changed result is
        // recorded.
        if (Tev::Data::resolveClassName(name) != name)
            state.resolvedAliases << name;
    }
    const auto& serialiser = Tev::Data::Serialization::QVariantSerializer::instance();
    for (const QString& name : variantTypeNames()) {
        // A writer or a reader alone is enough to list the type.
        if (serialiser.writerFor(name) || serialiser.readerFor(name))
            state.serialisedVariantTypes << name;
    }
    for (const QString& flavour : nodeFlavours()) {
        try {
            // Only whether the call throws matters; the result is discarded. The append on the
            // next line is skipped when it does, and the loop goes on with the next flavour.
            Tev::MetaCompositing::getStructurer(flavour);
            state.registeredStructurers << flavour;
        } catch (const std::exception&) {
            // Not registered: what the record expects.
        }
    }
    state.blendFolder = Tev::MetaCompositing::blendFolder();
    state.assetsBackupFolder = Tev::Assets::AssetDatabaseService::assetsBackupPath();
    Velmora::KIR::LimitedAlignedByteMemoryAllocator& pool = Velmora::KIR::defaultAllocator();
    // Compares addresses, so another pool with the same name or limit would not count as the
    // default one.
    state.defaultAllocatorCurrent = Velmora::KIR::currentAllocator() == &pool;
    state.defaultAllocatorName = pool.name();
    state.defaultAllocatorLimit = pool.limit();
    state.defaultAllocatorUsed = pool.used();
    state.defaultAllocatorPeak = pool.peak();
    // The field starts at -1, so 0 here means that no adapter was listed, not that nothing was
    // recorded.
    state.graphicsDeviceCount = Tev::RuntimeInfo::detectedGpuAdapters().size();

    auto collector = QSharedPointer<Collector>::create();
    {
        // The inner block limits the delegate's lifetime to the loop. The collector is held
        // outside it, so its lines can still be read afterwards.
        const Tev::Core::Log::ScopedPushLogDelegate push(collector);
        for (const ModuleLogger& module : moduleLoggers()) {
            Tev::Logger& logger = module.logger();
            // Asked before the write below, so that writing cannot influence the answer.
            if (logger.isBound())
                state.boundLoggers.push_back(module.category);
            // Written to each logger, bound or not; whatever reaches the collector ends up in
            // unboundOutput.
            logger.error("BeforeMain") << "written before start-up bound the logger";
        }
    }
    state.unboundOutput = collector->lines;
    // Set last, so an exception that escapes earlier leaves the flag false.
    state.recorded = true;
}

const BeforeMain& beforeMain()
{
    return record();
}

// Only the settings declaration is guarded by a version check, so it is skipped when that class is
// already known. The other registrations run again on each call.
void runStartupRegistrations()
{
    Tev::Assets::registerAssetClasses();
    Tev::Assets::registerProjectTypes();
    Tev::RenderableBase::registerTypes();
    Tev::SimpleAssets::registerSimpleAssetsTypes();
    Tev::Sorbex::registerSorbexTypes();
    Tev::MetaCompositing::registerTypes();
    Tev::Filters::registerCppFilterAssetType();
    Tev::VGRDataControl::registerParameterOwnerLookups();
    Tev::MaterialUtils::registerExportTaskTypes();
    // The settings record refuses a second declaration.
    if (Tev::Data::getClassVersion(Tev::Settings::userSettingsClassName()) == -1)
        Tev::Settings::declareType();
}

} // namespace Tev::StartupTest
