/*
 * Builds a ParameterControllerList for one FX-map record and forwards its signals as its own. The
 * record's type text picks the parameter set in the FX-map filter's description. The way back,
 * from a record to its controller, goes through the graph's controller, whose list of data
 * controllers is searched.
 */
#include "vgrdatacontrol/controllers/function/FxMapDataController.h"

#include "vgrdatacontrol/component/DataDescAccessor.h"
#include "vgrdatacontrol/controllers/function/FxMapGraphController.h"
#include "vgrdatacontrol/controllers/parameter/ParameterControllerList.h"

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;
namespace Desc = Tev::VGRData::Desc;

namespace {

constexpr int32_t kFxMapFilterType = 5;

// The step kind's parameters; an unknown kind has none.
Desc::ParametersSetSPtr parametersOfKind(const std::string& kind)
{
    DataDescAccessor* accessor = DataDescAccessor::instance();
    Desc::Filters* filters = accessor ? accessor->filters() : nullptr;
    const Desc::FilterSPtr fxMap = filters ? filters->findByType(kFxMapFilterType) : nullptr;
    return fxMap ? fxMap->findParametersSet(QString::fromStdString(kind)) : nullptr;
}

} // namespace

FxMapDataController::FxMapDataController(const DataBox& data) : m_data(data)
{
    Content::FxMapData* record = data.get();
    // A missing record or an unknown kind leaves the set null; the list is still created, so the
    // other methods use m_parameters without a check.
    const Desc::ParametersSetSPtr set = record ? parametersOfKind(record->type.value()) : nullptr;
    m_parameters = std::make_unique<ParameterControllerList>(ParameterControllerList::OwnerBox(record),
                                                             ParameterControllerList::Sets{set}, false);
    m_parameters->parameterAdded.connect(parameterAdded);
    m_parameters->parameterRemoved.connect(parameterRemoved);
    // Drops the parameter's identifier: receivers learn only that something in the record changed.
    m_changedConnection = m_parameters->parameterChanged.connect([this](const std::string&) { dataChanged(); });
}

FxMapDataController::~FxMapDataController()
{
    // The list goes first, while m_data still holds the record its controllers were built on.
    m_parameters.reset();
    m_changedConnection.disconnect();
    m_data.reset();
}

FxMapDataController* FxMapDataController::fromData(Content::FxMapData& data)
{
    // data -> paramsGraphDatas -> FxMapGraph
    Tev::Data::BaseObject* list = data.parent();
    auto* graph = list ? dynamic_cast<Content::FxMapGraph*>(list->parent()) : nullptr;
    // fromGraph may create the graph's controller, so a lookup can have that side effect.
    FxMapGraphController* controller = graph ? FxMapGraphController::fromGraph(*graph) : nullptr;
    if (!controller)
        return nullptr;
    for (FxMapDataController* candidate : controller->dataControllers()) {
        // Compared by address, so records that share a uid are not confused.
        if (candidate->data().get() == &data)
            return candidate;
    }
    return nullptr;
}

unsigned int FxMapDataController::uid() const
{
    const Content::FxMapData* record = m_data.get();
    return record ? record->uid.value() : 0u;
}

std::string FxMapDataController::identifier() const
{
    const Content::FxMapData* record = m_data.get();
    return record ? record->identifier.value() : std::string();
}

ParameterController* FxMapDataController::findParameter(const std::string& identifier) const
{
    return m_parameters->findByIdentifier(identifier);
}

const QList<ParameterController*>& FxMapDataController::parameterControllers() const
{
    return m_parameters->controllers();
}

} // namespace Tev::VGRDataControl
