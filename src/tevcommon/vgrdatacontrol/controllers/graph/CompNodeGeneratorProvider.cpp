/*
 * Bridges an output and an input of different types by looking their masks up in a fixed table.
 * generator() makes that lookup first and hands out a generator only on a match; its generate()
 * then adds the node and connects both sides. The node itself is made by a callback shared by all
 * generators, which has to be set before generate() runs, or it returns null.
 */
#include "vgrdatacontrol/controllers/graph/CompNodeGeneratorProvider.h"

#include "vgrdatacontrol/controllers/node/ConnectorController.h"
#include "vgrdatacontrol/utilities/EditionContext.h"
#include "vgrdatacontrol/controllers/graph/GraphController.h"
#include "vgrdatacontrol/controllers/node/NodeController.h"

#include <vector>

namespace Tev::VGRDataControl {

namespace {

struct Conversion {
    int outputTypes;
    int inputTypes;
    int filterType;
};

const std::vector<Conversion>& conversions()
{
    // Masks are matched exactly: an input of COLOR or GRAYSCALE takes none.
    static const std::vector<Conversion> table{
        {ConnectorType::Color, ConnectorType::Grayscale, 3},
        {ConnectorType::Color, ConnectorType::Grayscale | ConnectorType::Float1, 3},
        {ConnectorType::Grayscale, ConnectorType::Color, 0},
    };
    return table;
}

// Built on first call, so a caller that sets the adder during static initialisation still finds a
// constructed object.
CompNodeGeneratorProvider::AtomicNodeAdder& atomicNodeAdder()
{
    static CompNodeGeneratorProvider::AtomicNodeAdder adder;
    return adder;
}

class GeneratorCastOperator : public CompNodeGeneratorProvider::Generator {
public:
    using Generator::Generator;

    NodeController* generate() override
    {
        const int filterType = CompNodeGeneratorProvider::conversionFilterType(m_outputTypes, m_inputTypes);
        // Only negative values mean no conversion: 0 is a real filter type, the one for Grayscale
        // to Color.
        if (filterType < 0 || !m_outputConnector || !m_inputConnector || !m_outputConnector->owner())
            return nullptr;
        GraphController* graph = m_outputConnector->owner()->graphController();
        if (!graph || !atomicNodeAdder())
            return nullptr;
        NodeController* node = atomicNodeAdder()(*graph, filterType);
        if (!node)
            return nullptr;
        // Only the first connector on each side is used. A side without connectors is skipped, and
        // the node is still returned.
        if (!node->inputConnectors().isEmpty())
            GraphController::connect(m_outputConnector, node->inputConnectors().first());
        if (!node->outputConnectors().isEmpty())
            GraphController::connect(node->outputConnectors().first(), m_inputConnector);
        return node;
    }
};

} // namespace

// Both connectors are kept as raw pointers, so they must outlive the call to generate().
CompNodeGeneratorProvider::Generator::Generator(const ConnectionRequest& request)
    : m_outputTypes(request.outputTypes),
      m_inputTypes(request.inputTypes),
      m_outputConnector(request.outputConnector),
      m_inputConnector(request.inputConnector),
      m_service(request.service)
{
}

CompNodeGeneratorProvider::Generator::~Generator() = default;

// Both masks must be equal, not just overlap: Color to Grayscale | Float1 gives 3, while Color to
// Float1 alone gives -1.
int CompNodeGeneratorProvider::conversionFilterType(int outputTypes, int inputTypes)
{
    for (const Conversion& conversion : conversions()) {
        if (conversion.outputTypes == outputTypes && conversion.inputTypes == inputTypes)
            return conversion.filterType;
    }
    return -1;
}

QSharedPointer<CompNodeGeneratorProvider::Generator> CompNodeGeneratorProvider::generator(
    const ConnectionRequest& request)
{
    if (!request.service || !isConversionNodeInsertionEnabled())
        return {};
    if (conversionFilterType(request.outputTypes, request.inputTypes) < 0)
        return {};
    return QSharedPointer<Generator>(new GeneratorCastOperator(request));
}

// Replaces the previous adder for all generators, including ones already handed out, since
// generate() reads it when it runs.
void CompNodeGeneratorProvider::setAtomicNodeAdder(AtomicNodeAdder adder)
{
    atomicNodeAdder() = std::move(adder);
}

} // namespace Tev::VGRDataControl
