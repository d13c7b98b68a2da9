#include "sorbex/GraphInstance.h"

#include "sorbex/EngineInputImage.h"
#include "sorbex/InputValueConversion.h"
#include "sorbex/Package.h"
#include "sorbex/SorbexLogger.h"

#include "core/Exception.h"

#include "nimbra/instances/GraphInstance.h"
#include "nimbra/instances/InputInstance.h"
#include "nimbra/instances/InputInstanceNumerical.h"

namespace Tev::Sorbex {

namespace {

const std::string& tag()
{
    static const std::string text("GraphInstance");
    return text;
}

bool isNumerical(int32_t type)
{
    return (type >= Nimbra::InputType_Float && type <= Nimbra::InputType_Integer) ||
           (type >= Nimbra::InputType_Integer2 && type <= Nimbra::InputType_Integer4);
}

// The surface an image tweak names, or null.
RenderableBase::CrucSurfaceSPtr surfaceOf(const QVariant& value)
{
    if (value.canConvert<RenderableBase::CrucSurfaceSPtr>())
        return value.value<RenderableBase::CrucSurfaceSPtr>();
    return {};
}

} // namespace

GraphInstance::GraphInstance(PackageSPtr package)
    : m_package(std::move(package))
    , m_results(std::make_unique<GraphInstanceResults>())
{
}

GraphInstance::~GraphInstance()
{
    // The result store, then the framework instance, then the package that
    // holds the instance's description.
    m_results.reset();
    m_engineInstance.reset();
    m_package.reset();
}

void GraphInstance::setEngineInstance(std::unique_ptr<Nimbra::GraphInstance> instance)
{
    m_engineInstance = std::move(instance);
}

bool GraphInstance::bindImage(Nimbra::InputInstanceBase& input, const RenderableBase::CrucSurfaceSPtr& surface)
{
    auto* image = dynamic_cast<Nimbra::InputInstanceImage*>(&input);
    if (!image || !surface)
        return false;
    const bool fromCPU = surface->isCPU() && (m_preferCPU || !surface->isGPU());
    const uint32_t uid = input.desc()->uid;
    const auto bound = m_imageBindings.find(uid);
    if (bound != m_imageBindings.end() && bound->second.surface == surface && bound->second.fromCPU == fromCPU &&
        image->getImage())
        return true;
    Nimbra::InputImageSPtr engineImage =
        fromCPU ? makeEngineInputImageFromCPU(surface) : makeEngineInputImageFromGPU(surface);
    if (!engineImage)
        return false;
    image->setImage(engineImage);
    m_imageBindings[uid] = {surface, fromCPU};
    return true;
}

void GraphInstance::resetInput(Nimbra::InputInstanceBase& input)
{
    m_imageBindings.erase(input.desc()->uid);
    resetInputToDefault(input);
}

void GraphInstance::prepareImageInputsFor(RenderableBase::EngineType engineType)
{
    m_preferCPU = engineType != RenderableBase::ENGINE_GPU;
    if (!m_engineInstance)
        return;
    const auto bindings = m_imageBindings;
    for (const auto& binding : bindings)
        if (Nimbra::InputInstanceBase* input = m_engineInstance->inputByUid(binding.first))
            if (!bindImage(*input, binding.second.surface))
                resetInput(*input);
}

void GraphInstance::applyValue(Nimbra::InputInstanceBase& input, const QVariant& value)
{
    bool applied = false;
    if (input.desc()->type == Nimbra::InputType_Image) {
        applied = bindImage(input, surfaceOf(value));
    } else {
        try {
            applied = setInputValue(input, value);
        } catch (const Tev::Exception::ParameterException&) {
            // Logged where it was thrown; the input goes back to its default.
            applied = false;
        }
    }
    if (!applied)
        resetInput(input);
}

void GraphInstance::setTweaksAndInputs(const QHash<uint32_t, QVariant>& tweaks)
{
    if (!m_engineInstance) {
        sorbexLogger().warning(tag()) << "Tev::Sorbex::GraphInstance::setTweaksAndInputs(): trying to apply tweaks on "
                                         "an unloaded graph instance.";
        return;
    }
    for (const Nimbra::InputInstancePtr& input : m_engineInstance->inputs()) {
        if (!input)
            continue;
        const auto tweak = tweaks.constFind(input->desc()->uid);
        if (tweak != tweaks.constEnd())
            applyValue(*input, *tweak);
        else if (isNumerical(input->desc()->type) || input->desc()->type == Nimbra::InputType_Image)
            resetInput(*input);
    }
}

void GraphInstance::setResolution(int32_t log2Res)
{
    if (!m_engineInstance) {
        sorbexLogger().warning(tag())
            << "Tev::Sorbex::GraphInstance::setResolution(): trying to set resolution on an unloaded graph instance.";
        return;
    }
    for (const Nimbra::InputInstancePtr& input : m_engineInstance->inputs()) {
        if (!input) {
            sorbexLogger().warning(tag())
                << "Tev::Sorbex::GraphInstance::setResolution(): the graph instance contains a null input instance!";
            continue;
        }
        if (input->desc()->identifier != "$outputsize")
            continue;
        if (auto* size = dynamic_cast<Nimbra::InputInstanceNumerical<Nimbra::Math::Vector2<int>>*>(input.get()))
            size->setValue({log2Res, log2Res});
        return;
    }
}

uint64_t GraphInstance::countEnabledUsages() const
{
    if (!m_engineInstance)
        return 0;
    uint64_t count = 0;
    for (const Nimbra::OutputInstancePtr& output : m_engineInstance->outputs()) {
        if (!output) {
            sorbexLogger().warning(tag()) << "Tev::Sorbex::GraphInstance::countEnabledUsages(): the graph instance "
                                             "contains a null output instance!";
            continue;
        }
        if (output->enabled)
            ++count;
    }
    return count;
}

void GraphInstance::applyTweak(uint32_t uid, const QVariant& value)
{
    if (!m_engineInstance) {
        sorbexLogger().warning(tag())
            << "Tev::Sorbex::GraphInstance::applyTweak(): trying to apply a tweak on an unloaded graph instance.";
        return;
    }
    if (Nimbra::InputInstanceBase* input = m_engineInstance->inputByUid(uid))
        applyValue(*input, value);
}

void GraphInstance::setInput(uint32_t uid, const RenderableBase::CrucSurfaceSPtr& surface)
{
    Nimbra::InputInstanceBase* input = m_engineInstance ? m_engineInstance->inputByUid(uid) : nullptr;
    if (!input) {
        sorbexLogger().warning(tag())
            << "Tev::Sorbex::GraphInstance::setInput(): the graph instance contains a null input instance with id "
            << uid;
        return;
    }
    if (input->desc()->type != Nimbra::InputType_Image) {
        sorbexLogger().warning(tag()) << "Tev::Sorbex::GraphInstance::setInput(): the input instance with id " << uid
                                      << " is not of image type.";
        return;
    }
    if (!bindImage(*input, surface))
        resetInput(*input);
}

} // namespace Tev::Sorbex
