// The one listener that a parameter list carries for the parameter modifiers
// of its node: it announces every parameter inserted into the list, with its
// name, and finds a parameter by name. Owned by the list; main thread only.
#pragma once

#include "data/tree/Containers.h"
#include "data/listeners/Listener.h"
#include "data/SecuredObject.h"
#include "vgrdata/content/Parameter.h"

#include <boost/signals2/signal.hpp>

#include <string>

namespace Tev::VGRDataControl {

class ParametersListener : public Tev::Data::ListenerSimple<7, Tev::Data::DataMessage::Inserted | Tev::Data::DataMessage::Removed> {
public:
    using ParameterList = Tev::Data::ContainerList<Tev::VGRData::Content::Parameter>;
    using ParameterBox = Tev::Data::SecuredPtr<Tev::VGRData::Content::Parameter>;

    // The caller attaches the listener to the list afterwards.
    explicit ParametersListener(ParameterList& list);
    ~ParametersListener() override;

    // The list's listener, created and attached when it has none.
    static ParametersListener* getOrCreate(ParameterList& list);

    // The first parameter of the list, in list order, of exactly that name.
    ParameterBox findParameter(const std::string& name) const;

    bool ownedByObject() const override { return true; }
    void handle(const Tev::Data::DataMessage& message) override;

    boost::signals2::signal<void(const ParameterBox& parameter, const std::string& name)> parameterInserted;

private:
    Tev::Data::SecuredPtr<ParameterList> m_list;
};

} // namespace Tev::VGRDataControl
