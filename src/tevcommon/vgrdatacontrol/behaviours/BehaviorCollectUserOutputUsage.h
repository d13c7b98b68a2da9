// Adds every usage name found on graph outputs and inputs to the
// process-wide list of output usages, so that names typed by users are
// offered beside the built-in ones from then on. One process-wide instance
// serves every usage list. Main thread only.
#pragma once

#include "data/listeners/Listener.h"

namespace Tev::VGRData::Content {
class Usage;
}

namespace Tev::VGRDataControl::Behavior {

class CollectUserOutputUsage : public Tev::Data::ListenerBridge<1, Tev::Data::DataMessage::Inserted> {
public:
    CollectUserOutputUsage();

    static CollectUserOutputUsage& instance();
    static bool accepts(const Tev::Data::BaseObject* object);
    static void attachTo(CollectUserOutputUsage& behaviour, Tev::Data::BaseObject* object);

    void attach(Tev::Data::BaseObject* usages);
    void onUsagesInserted(const Tev::Data::DataMessage& message);
    void onUsageChanged(const Tev::Data::DataMessage& message);
    static void collect(const Tev::VGRData::Content::Usage& usage);

private:
    void watchUsage(Tev::VGRData::Content::Usage& usage);

    Tev::Data::ListenerBridge<1, Tev::Data::DataMessage::ValueChanged> usageBridge;
};

} // namespace Tev::VGRDataControl::Behavior
