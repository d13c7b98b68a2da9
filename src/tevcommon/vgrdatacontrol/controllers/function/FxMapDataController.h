// The controller of one FX-map data record, the parameters of one quadrant,
// switch or iterate step: owns the parameter controllers of the record's
// parameters, built from the step kind's description, and re-emits their
// signals. Created and owned by the FX-map graph controller; main thread.
#pragma once

#include "data/SecuredObject.h"
#include "vgrdata/content/FxMap.h"

#include <QList>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <memory>
#include <string>

namespace Tev::VGRDataControl {

class ParameterController;
class ParameterControllerList;

class FxMapDataController {
public:
    using DataBox = Tev::Data::SecuredPtr<Tev::VGRData::Content::FxMapData>;

    explicit FxMapDataController(const DataBox& data);
    ~FxMapDataController();
    FxMapDataController(const FxMapDataController&) = delete;
    FxMapDataController& operator=(const FxMapDataController&) = delete;

    // The controller of that record in its graph's controller, or null.
    static FxMapDataController* fromData(Tev::VGRData::Content::FxMapData& data);

    unsigned int uid() const;
    std::string identifier() const;
    ParameterController* findParameter(const std::string& identifier) const;
    const QList<ParameterController*>& parameterControllers() const;
    ParameterControllerList* parameters() const { return m_parameters.get(); }
    const DataBox& data() const { return m_data; }

    boost::signals2::signal<void(unsigned int)> parameterAdded;
    boost::signals2::signal<void(unsigned int)> parameterRemoved;
    boost::signals2::signal<void()> dataChanged;

private:
    DataBox m_data;
    std::unique_ptr<ParameterControllerList> m_parameters;
    boost::signals2::connection m_changedConnection;
};

} // namespace Tev::VGRDataControl
