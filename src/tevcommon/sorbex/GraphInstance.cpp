/*
 * Carries the tweaks, images, resolution and workflow of a request into the inputs and output
 * flags of one framework graph instance. A full request calls setTweaksAndInputs, setResolution
 * and setWorkflow in that order: the first postpones resetting the inputs that the other two may
 * write, and setWorkflow settles what remains. Single values pass through applyValue, which binds
 * images, converts other values and falls back to the default on failure. m_imageBindings
 * remembers the surface behind each image input, so that images can be bound again for another
 * engine type or released.
 */
#include "sorbex/GraphInstance.h"

#include "sorbex/EngineInputImage.h"
#include "sorbex/InputValueConversion.h"
#include "sorbex/Package.h"
#include "sorbex/SorbexLogger.h"

#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"
#include "assets/LoadLocker.h"
#include "core/Exception.h"
#include "simpleassets/ImageAsset.h"
#include "simpleassets/VersionedImage.h"

#include "nimbra/instances/GraphInstance.h"
#include "nimbra/instances/InputInstance.h"
#include "nimbra/instances/InputInstanceNumerical.h"
#include "nimbra/instances/VisibleIf.h"

#include "renderablebase/Usage.h"
#include "renderablebase/workflows/UserWorkflow.h"
#include "renderablebase/workflows/WorkflowData.h"

#include <algorithm>
#include <cstring>

namespace Tev::Sorbex {

namespace {

const std::string& tag()
{
    static const std::string text("GraphInstance");
    return text;
}

bool isNumerical(int32_t type)
{
    // Two closed ranges, so an enumerator lying between Integer and Integer2 is not taken for a
    // number.
    return (type >= Nimbra::InputType_Float && type <= Nimbra::InputType_Integer) ||
           (type >= Nimbra::InputType_Integer2 && type <= Nimbra::InputType_Integer4);
}

// The surface an image tweak names, or null: a versioned image, an asset
// reference to an image asset (loaded while its surface is taken), or a
// surface.
RenderableBase::CrucSurfaceSPtr surfaceOf(const QVariant& value)
{
    if (value.canConvert<SimpleAssets::VersionedImage>()) {
        // convert() changes the variant in place, hence the copy. If the conversion fails or the
        // image has no surface, the forms below are still tried.
        QVariant converted = value;
        if (converted.convert(qMetaTypeId<SimpleAssets::VersionedImage>()))
            if (RenderableBase::CrucSurfaceSPtr surface = converted.value<SimpleAssets::VersionedImage>().surface())
                return surface;
    }
    Tev::Assets::AssetReference* reference = nullptr;
    // A reference may arrive as a plain QObject pointer; qobject_cast gives null for an object of
    // another class, and the typed pointer is tried next.
    if (value.canConvert<QObject*>())
        reference = qobject_cast<Tev::Assets::AssetReference*>(value.value<QObject*>());
    if (!reference && value.canConvert<Tev::Assets::AssetReference*>())
        reference = value.value<Tev::Assets::AssetReference*>();
    if (reference) {
        Tev::Assets::AssetDatabaseService* service = Tev::Assets::AssetDatabaseService::instance();
        // Once a reference is found the search ends with it: no service, no asset or an asset of
        // another class gives null.
        auto* asset = service ? qobject_cast<SimpleAssets::ImageAsset*>(service->getAsset(reference)) : nullptr;
        if (!asset)
            return {};
        // The lock lasts until the return value is built, so the asset stays loaded while its
        // surface is fetched; after that the caller's shared pointer holds the surface.
        const Tev::Assets::LoadLocker lock = asset->lockLoaded();
        return asset->surface();
    }
    if (value.canConvert<RenderableBase::CrucSurfaceSPtr>())
        return value.value<RenderableBase::CrucSurfaceSPtr>();
    return {};
}

// Resolves the identifiers of an output's visible-if condition among the
// inputs of the output's graph instance.
class OutputFunctor : public Nimbra::VisibleIfFunctor {
public:
    explicit OutputFunctor(const Nimbra::OutputInstance& output)
        : m_output(output)
    {
    }

    bool isValid(const char* identifier) override
    {
        return find(identifier, "Tev::Sorbex::`anonymous-namespace'::OutputFunctor::isValid") != nullptr;
    }

    Nimbra::VisibleIf::Token operator()(const char* identifier, std::uint32_t component, bool& error) override
    {
        error = false;
        const Nimbra::InputInstanceBase* input =
            find(identifier, "Tev::Sorbex::`anonymous-namespace'::OutputFunctor::operator ()");
        if (!input) {
            sorbexLogger().warning(tag())
                << "Tev::Sorbex::`anonymous-namespace'::OutputFunctor::operator ()(): input not found";
            // An unknown name reads as true with error left false, so a condition made of that
            // name alone leaves the output enabled.
            return Nimbra::VisibleIf::Token::makeBool(true);
        }
        // Components count from 0: a two-component input accepts 0 and 1, and 2 sets error because
        // 2 + 1 > 2. The minimum of 1 keeps component 0 valid for a type with no component count.
        const uint32_t count = std::max<uint32_t>(1u, Nimbra::Details::componentCountOfType(input->desc()->type));
        error = component + 1 > count;
        return Nimbra::VisibleIf::Token::makeInput(input, component);
    }

private:
    const Nimbra::InputInstanceBase* find(const char* identifier, const char* caller) const
    {
        const std::size_t length = std::strlen(identifier);
        for (const Nimbra::InputInstancePtr& input : m_output.graphInstance()->inputs()) {
            if (!input) {
                sorbexLogger().warning(tag()) << caller << "(): the graph instance contains a null input instance!";
                continue;
            }
            const Nimbra::String& name = input->desc()->identifier;
            // Testing the length first makes the match exact, so "size" does not match "size2",
            // and keeps memcmp within both strings.
            if (name.size() == length && std::memcmp(name.data(), identifier, length) == 0)
                return input.get();
        }
        return nullptr;
    }

    // Held by reference, so the functor must not outlive the output; setWorkflow keeps it on the
    // stack for one condition.
    const Nimbra::OutputInstance& m_output;
};

// Sets an integer input and marks its outputs when the value differs; false
// when the input holds no integer.
bool setInteger(Nimbra::InputInstanceBase& input, int value)
{
    // An input with the expected name but another value type fails the cast and is left as it is.
    auto* integer = dynamic_cast<Nimbra::InputInstanceNumerical<int>*>(&input);
    if (integer)
        integer->setValue(value);
    return integer != nullptr;
}

bool isNormalFormat(const Nimbra::String& identifier)
{
    return identifier == "$normal_format" || identifier == "normal_format" || identifier == "$normalformat" ||
        identifier == "normalformat";
}

// Inputs the resolution and the workflow set after the tweaks of the same
// request.
bool setAfterTheTweaks(const Nimbra::InputInstanceBase& input)
{
    const Nimbra::String& identifier = input.desc()->identifier;
    return identifier == "$outputsize" || identifier == "workflow_type" || isNormalFormat(identifier);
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
    // The pending entries are bare pointers into the old instance, which the assignment below
    // destroys, so they must go first.
    m_pendingResets.clear();
    m_engineInstance = std::move(instance);
}

// Binds the surface and records it under the input's uid. On false the earlier image and its
// record are still in place, so each caller follows a failure with resetInput.
bool GraphInstance::bindImage(Nimbra::InputInstanceBase& input, const RenderableBase::CrucSurfaceSPtr& surface)
{
    auto* image = dynamic_cast<Nimbra::InputInstanceImage*>(&input);
    if (!image || !surface)
        return false;
    // A surface with both memories is read from the CPU when m_preferCPU is set and from its
    // texture otherwise. A surface with only one of them uses that one whatever the preference.
    const bool fromCPU = surface->isCPU() && (m_preferCPU || !surface->isGPU());
    const uint32_t uid = input.desc()->uid;
    const auto bound = m_imageBindings.find(uid);
    // Skips the work when the same surface object is already bound from the same memory. The
    // record outlives a change of engine instance, so getImage() confirms that this input really
    // holds an image.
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
    // Without this, prepareImageInputsFor would later bind the old surface again to an input that
    // was meant to be at its default.
    m_imageBindings.erase(input.desc()->uid);
    resetInputToDefault(input);
}

// Sets which memory bindImage prefers, then binds the recorded surfaces again. Those whose source
// memory stays the same return early in bindImage; a surface that can no longer be bound sends its
// input back to the default.
void GraphInstance::prepareImageInputsFor(RenderableBase::EngineType engineType)
{
    m_preferCPU = engineType != RenderableBase::ENGINE_GPU;
    if (!m_engineInstance)
        return;
    // Iterates over a copy because bindImage writes to m_imageBindings and resetInput erases from
    // it, which would invalidate the iterator.
    const auto bindings = m_imageBindings;
    for (const auto& binding : bindings)
        if (Nimbra::InputInstanceBase* input = m_engineInstance->inputByUid(binding.first))
            if (!bindImage(*input, binding.second.surface))
                resetInput(*input);
}

void GraphInstance::releaseImageInputs()
{
    // The records are moved out first, so the erase in resetInput finds nothing and cannot disturb
    // this loop. The local map keeps the surfaces alive until the inputs have let go of their
    // images.
    const auto bindings = std::move(m_imageBindings);
    m_imageBindings.clear();
    if (!m_engineInstance)
        return;
    for (const auto& binding : bindings)
        if (Nimbra::InputInstanceBase* input = m_engineInstance->inputByUid(binding.first))
            resetInput(*input);
}

// Leaves the input either at the new value or at its default, never at the value of an earlier
// request. Only ParameterException is handled; other exceptions pass to the caller.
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

// Treats the map as the complete set of tweaks: a numerical or image input that is absent from it
// returns to its default, at once or through m_pendingResets. Inputs of other types keep their
// value when no tweak names them.
void GraphInstance::setTweaksAndInputs(const QHash<uint32_t, QVariant>& tweaks)
{
    if (!m_engineInstance) {
        sorbexLogger().warning(tag()) << "Tev::Sorbex::GraphInstance::setTweaksAndInputs(): trying to apply tweaks on "
                                         "an unloaded graph instance.";
        return;
    }
    // Resets left by an earlier request that never reached setWorkflow are done first, so that
    // they cannot overwrite a tweak applied below.
    settlePendingResets();
    for (const Nimbra::InputInstancePtr& input : m_engineInstance->inputs()) {
        if (!input)
            continue;
        const auto tweak = tweaks.constFind(input->desc()->uid);
        if (tweak != tweaks.constEnd())
            applyValue(*input, *tweak);
        else if (isNumerical(input->desc()->type) && setAfterTheTweaks(*input))
            m_pendingResets.push_back(input.get());
        else if (isNumerical(input->desc()->type) || input->desc()->type == Nimbra::InputType_Image)
            resetInput(*input);
    }
}

// Resets the inputs that neither the resolution nor the workflow has taken over. With nothing
// pending it does nothing, so an extra call is harmless.
void GraphInstance::settlePendingResets()
{
    const std::vector<Nimbra::InputInstanceBase*> pending = std::move(m_pendingResets);
    m_pendingResets.clear();
    for (Nimbra::InputInstanceBase* input : pending)
        resetInput(*input);
}

// Called when an input gets its value from the request after all. Dropping the postponed reset
// spares the input a trip to its default and back, which would mark its outputs as changed though
// the value ends up the same. An input that is not pending is no error.
void GraphInstance::takeOverPendingReset(const Nimbra::InputInstanceBase& input)
{
    m_pendingResets.erase(std::remove(m_pendingResets.begin(), m_pendingResets.end(), &input), m_pendingResets.end());
}

// Gives both axes the same exponent; 10 stands for 1024 by 1024. It overrides a tweak of the same
// input when called after setTweaksAndInputs.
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
        // If "$outputsize" holds another type, nothing is set and its pending reset stays for
        // setWorkflow to settle.
        if (auto* size = dynamic_cast<Nimbra::InputInstanceNumerical<Nimbra::Math::Vector2<int>>*>(input.get())) {
            takeOverPendingReset(*size);
            size->setValue({log2Res, log2Res});
        }
        return;
    }
}

// Chooses the outputs to compute, then writes the workflow's own values into the inputs. As the
// last step of a request it settles the pending resets on every way out. Without a workflow the
// enabled flags stay as they were.
void GraphInstance::setWorkflow(const RenderableBase::UserWorkflowSPtr& userWorkflow)
{
    if (!m_engineInstance || !userWorkflow) {
        settlePendingResets();
        return;
    }
    for (const Nimbra::OutputInstancePtr& output : m_engineInstance->outputs()) {
        if (!output) {
            sorbexLogger().warning(tag())
                << "Tev::Sorbex::GraphInstance::setWorkflow(): the graph instance contains a null output instance!";
            continue;
        }
        const Nimbra::OutputDesc& desc = *output->desc();
        // Starts from off, so an output without channels stays off, and one usage with the
        // AlwaysCompute policy is enough to turn it on.
        output->enabled = false;
        if (desc.channels.size() > 1)
            sorbexLogger().warning(tag())
                << "Tev::Sorbex::GraphInstance::setWorkflow(): more than one usage for this output: "
                << desc.label.c_str();
        bool allUnknown = true;
        for (std::size_t i = 0; i < desc.channels.size(); ++i) {
            // Must come before the skip below, since the flag has to cover the channels after the
            // one that enabled the output. Channels 36 and 5 give false, 36 alone gives true.
            allUnknown = allUnknown && desc.channels[i] == 36;
            if (output->enabled)
                continue;
            const RenderableBase::Usage usage(
                QString::fromUtf8(desc.identifier.c_str()),
                i < desc.channelNames.size() ? QString::fromUtf8(desc.channelNames[i].c_str()) : QString(),
                QString::fromUtf8(desc.label.c_str()), RenderableBase::baseUsageFromChannel(desc.channels[i]));
            if (userWorkflow->computationPolicy(usage) == RenderableBase::UsageEnums::AlwaysCompute)
                output->enabled = true;
        }
        // The condition counts only when no channel has a value other than 36. It can turn an
        // output off but never on.
        if (!desc.guiVisibleIf.empty() && allUnknown) {
            OutputFunctor functor(*output);
            Nimbra::VisibleIf::Program program = Nimbra::VisibleIf::compile(desc.guiVisibleIf.c_str(), functor);
            if (!Nimbra::VisibleIf::evaluate(program))
                output->enabled = false;
        }
    }

    const RenderableBase::WorkflowData* data = userWorkflow->data();
    if (!data) {
        settlePendingResets();
        return;
    }
    for (const Nimbra::InputInstancePtr& input : m_engineInstance->inputs()) {
        if (!input) {
            sorbexLogger().warning(tag())
                << "Tev::Sorbex::GraphInstance::setWorkflow(): the graph instance contains a null input instance!";
            continue;
        }
        const Nimbra::String& identifier = input->desc()->identifier;
        if (identifier == "workflow_type") {
            // The pending reset is dropped only if the value was really written; otherwise the
            // input still returns to its default below.
            if (setInteger(*input, int(data->typeNumber.value())))
                takeOverPendingReset(*input);
            break;
        }
        if (isNormalFormat(identifier)) {
            if (setInteger(*input, int(data->normalFormat.value())))
                takeOverPendingReset(*input);
        }
    }
    settlePendingResets();
}

// Counts enabled outputs, so one with several channels adds 1. The result reflects the last
// setWorkflow call that had a workflow, and is 0 without an engine instance.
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

// Changes a single input and leaves the others alone, unlike setTweaksAndInputs. A uid that the
// graph does not have is ignored without a warning.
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

// Feeds a surface directly to an image input, without the QVariant lookup of applyValue. A null
// surface fails to bind and so puts the input back to its default.
void GraphInstance::setInput(uint32_t uid, const RenderableBase::CrucSurfaceSPtr& surface)
{
    Nimbra::InputInstanceBase* input = m_engineInstance ? m_engineInstance->inputByUid(uid) : nullptr;
    if (!input) {
        sorbexLogger().warning(tag())
            << "Tev::Sorbex::GraphInstance::setInput(): the graph instance contains a null input instance with id "
            << uid;
        return;
    }
    // Checked before binding, because the fallback below would otherwise reset a numerical input
    // that was addressed by mistake.
    if (input->desc()->type != Nimbra::InputType_Image) {
        sorbexLogger().warning(tag()) << "Tev::Sorbex::GraphInstance::setInput(): the input instance with id " << uid
                                      << " is not of image type.";
        return;
    }
    if (!bindImage(*input, surface))
        resetInput(*input);
}

} // namespace Tev::Sorbex
