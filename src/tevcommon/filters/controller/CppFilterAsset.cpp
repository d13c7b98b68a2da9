/*
 * Ties a filter name to the asset system. The asset holds only the name: description and kind of
 * filter are looked up in the controller on each call, and renders are passed on to the evaluation
 * manager. The type registration at the end makes the class known to serialization and to the
 * asset database.
 */
#include "filters/controller/CppFilterAsset.h"

#include "filters/FiltersLogger.h"
#include "filters/base/FilterBase.h"
#include "filters/controller/CppFilterController.h"
#include "filters/evaluation/FilterEvaluationManager.h"

#include "assets/AssetDatabaseService.h"
#include "core/Exception.h"
#include "data/serialization/ClassRegistry.h"

#include <mutex>

namespace Tev::Filters {

using Tev::CppFilters::CppFilterController;
using Tev::Data::SerializableFieldBase;

const QString& CppFilterAsset::typeName()
{
    static const QString name = QStringLiteral("Tev::Filters::CppFilterAsset");
    return name;
}

QByteArray CppFilterAsset::idOf(const QString& filterName)
{
    return (QStringLiteral("filter://") + filterName).toUtf8();
}

CppFilterAsset::CppFilterAsset(QObject* parent)
    : RenderableAsset(parent)
    , filter(this, QStringLiteral("filter"), SerializableFieldBase::ReadOnly | SerializableFieldBase::SendEvent)
{
}

CppFilterAsset::~CppFilterAsset() = default;

Tev::Data::SerializableData* CppFilterAsset::clone(QObject* parent) const
{
    Tev::Data::SerializableData* copy = RenderableAsset::clone(parent);
    // Availability is not left to the base clone but copied by hand; the cast also covers a null
    // copy.
    if (auto* asset = qobject_cast<CppFilterAsset*>(copy))
        asset->setAvailable(isAvailable());
    return copy;
}

void CppFilterAsset::onLoadedFromDisk()
{
    RenderableAsset::onLoadedFromDisk();
    // Availability follows the registry of the running process. A name registered later is
    // switched on by registerFilter, which calls setAvailable(true) on the existing asset.
    setAvailable(CppFilterController::instance().isRegistered(filterName()));
}

const QString& CppFilterAsset::assetTypeName() const
{
    return typeName();
}

const QString& CppFilterAsset::assetKind() const
{
    return Tev::Assets::filterAssetKind();
}

bool CppFilterAsset::fillDefaultMetaData(Tev::Assets::MetaData&)
{
    return false;
}

QStringList CppFilterAsset::debugInfo() const
{
    return {QStringLiteral("filterName=\"%1\"").arg(filterName())};
}

// create() never returns null, so its result is dereferenced directly. The first call for a name
// may construct the filter. The pointer belongs to the filter object and becomes invalid when the
// controller's shutdown() deletes it.
Tev::RenderableBase::RenderableIODesc* CppFilterAsset::getIODesc()
{
    // The filter's description is built once and never edited through an
    // asset; the interface hands out a mutable pointer only for the assets
    // that own editable descriptions.
    return const_cast<Tev::RenderableBase::RenderableIODesc*>(
        &CppFilterController::instance().create(filterName())->getIODesc());
}

QFuture<Tev::RenderableBase::Results> CppFilterAsset::render(Tev::RenderableBase::RenderParameters parameters,
                                                             std::shared_ptr<Tev::Async::AsyncController> controller)
{
    // Of the parameters, only resolution, tweaks, user workflow and priority travel on; the filter
    // is identified by this asset's own reference.
    return FilterEvaluationManager::instance().requestEvaluation(
        ownReference(), parameters.log2Res, parameters.tweaks, parameters.userWorkflow, parameters.priority,
        std::move(controller));
}

bool CppFilterAsset::isMaterialFilter() const
{
    return CppFilterController::instance().create(filterName())->isMaterialFilter();
}

void registerCppFilterAssetType()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Version -1 stands for a class not declared yet. If this throws, call_once does not count
        // the run as done, so the next caller tries again.
        if (Tev::Data::getClassVersion(CppFilterAsset::typeName()) != -1)
            Tev::Exception::throwSerializationException<9>(
                filtersLogger(), "ClassRegistry",
                "declareType(): Class " + CppFilterAsset::typeName().toStdString() + " already declared.");
        Tev::Data::declareType<CppFilterAsset>(CppFilterAsset::ClassVersion);
        Tev::Data::declareClassNameAlias(QStringLiteral("Tev::Filters::v2::CppFilterAsset"), CppFilterAsset::typeName());
        Tev::Assets::AssetDatabaseService::registerAssetType(CppFilterAsset::typeName());
    });
}

} // namespace Tev::Filters
