// The application's handle on one instance of one graph of a loaded package:
// keeps the package alive, owns the engine framework's graph instance, and
// turns a render request (tweaks by input uid, a resolution exponent) into
// the framework's input values and enabled outputs. Used on the main thread;
// no lock.
#pragma once

#include "sorbex/GraphInstanceResults.h"

#include "renderablebase/CrucSurface.h"
#include "renderablebase/RenderParameters.h"

#include <QHash>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Nimbra {
class GraphInstance;
class InputInstanceBase;
} // namespace Nimbra

namespace Tev::Sorbex {

class Package;
using PackageSPtr = std::shared_ptr<Package>;

class GraphInstance {
public:
    explicit GraphInstance(PackageSPtr package);
    GraphInstance(const GraphInstance&) = delete;
    GraphInstance& operator=(const GraphInstance&) = delete;
    ~GraphInstance();

    // Takes the framework instance over, deleting the one it had.
    void setEngineInstance(std::unique_ptr<Nimbra::GraphInstance> instance);
    Nimbra::GraphInstance* engineInstance() const { return m_engineInstance.get(); }
    GraphInstanceResults& results() { return *m_results; }
    const PackageSPtr& package() const { return m_package; }

    // Inputs the tweaks name take their value; other numerical and image
    // inputs go back to their default, so a reused instance forgets the
    // tweaks of an earlier request. Strings and fonts keep theirs.
    // A request is these three calls in this order. The output size and the
    // workflow inputs, when not tweaked, go back to their default only if
    // setResolution and setWorkflow do not set them: reset first and set
    // back to the same value, they would mark every output they alter as
    // changed, and a tweak of one input would render every output again.
    void setTweaksAndInputs(const QHash<uint32_t, QVariant>& tweaks);
    // "$outputsize" becomes (log2Res, log2Res).
    void setResolution(int32_t log2Res);
    // Enables the outputs the workflow computes and sets the workflow type
    // and normal format inputs; without a workflow nothing changes but the
    // resets the request left to it.
    void setWorkflow(const RenderableBase::UserWorkflowSPtr& userWorkflow);
    uint64_t countEnabledUsages() const;
    void applyTweak(uint32_t uid, const QVariant& value);
    void setInput(uint32_t uid, const RenderableBase::CrucSurfaceSPtr& surface);
    // Image inputs read CPU pixels on the blend engines (types 0 and 1) and
    // textures on the GPU engine (2), each taking the other memory when the
    // surface lacks the preferred one. Called before every render.
    void prepareImageInputsFor(RenderableBase::EngineType engineType);
    // Every image input back to its default, letting go of the surfaces the
    // last request bound: after a one-off request, whose images (an export's
    // layers below, at the export's size) no later request binds again.
    void releaseImageInputs();

private:
    void applyValue(Nimbra::InputInstanceBase& input, const QVariant& value);
    bool bindImage(Nimbra::InputInstanceBase& input, const RenderableBase::CrucSurfaceSPtr& surface);
    void resetInput(Nimbra::InputInstanceBase& input);
    void settlePendingResets();
    void takeOverPendingReset(const Nimbra::InputInstanceBase& input);

    // The surface each image input shows and the memory it was taken from:
    // the same surface in the same memory keeps the engine image, so a
    // repeated request renders nothing again.
    struct ImageBinding {
        RenderableBase::CrucSurfaceSPtr surface;
        bool fromCPU = false;
    };

    PackageSPtr m_package;
    std::unique_ptr<Nimbra::GraphInstance> m_engineInstance;
    std::unique_ptr<GraphInstanceResults> m_results;
    std::unordered_map<uint32_t, ImageBinding> m_imageBindings;
    bool m_preferCPU = false;
    // Untweaked inputs of the request that a later call of it sets.
    std::vector<Nimbra::InputInstanceBase*> m_pendingResets;
};

using GraphInstanceSPtr = std::shared_ptr<GraphInstance>;

} // namespace Tev::Sorbex
