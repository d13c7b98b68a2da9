// Decides whether an output and an input of a compositing graph whose types
// share no bit can be bridged by a conversion node, and hands out the
// generator that would create and wire that node. Main thread only.
#pragma once

#include "vgrdatacontrol/component/SettingsComponent.h"

#include <QSharedPointer>

#include <functional>

namespace Tev::VGRDataControl {

class GraphController;
class InputConnectorController;
class NodeController;
class OutputConnectorController;

class CompNodeGeneratorProvider {
public:
    // A connection asked for between two type masks.
    struct ConnectionRequest {
        int outputTypes = 0;
        int inputTypes = 0;
        OutputConnectorController* outputConnector = nullptr;
        InputConnectorController* inputConnector = nullptr;
        QSharedPointer<SettingsComponent> service;
    };

    class Generator {
    public:
        explicit Generator(const ConnectionRequest& request);
        Generator(const Generator&) = delete;
        Generator& operator=(const Generator&) = delete;
        virtual ~Generator();
        // The controller of the conversion node it created and wired, or null.
        virtual NodeController* generate() = 0;

    protected:
        int m_outputTypes;
        int m_inputTypes;
        OutputConnectorController* m_outputConnector;
        InputConnectorController* m_inputConnector;
        // Keeps the component alive while the generator lives.
        QSharedPointer<SettingsComponent> m_service;
    };

    // How a graph controller adds an atomic node of a filter type as one
    // undoable step; set by the compositing graph controller.
    using AtomicNodeAdder = std::function<NodeController*(GraphController& graph, int filterType)>;

    // Null without the settings component, with the conversion preference
    // off, or when no conversion takes exactly these two masks.
    static QSharedPointer<Generator> generator(const ConnectionRequest& request);
    // The filter type of the conversion from one mask to the other, or -1.
    static int conversionFilterType(int outputTypes, int inputTypes);
    static void setAtomicNodeAdder(AtomicNodeAdder adder);
};

} // namespace Tev::VGRDataControl
