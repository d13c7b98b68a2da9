/*
 * Sends a pass's input values and output requests to the engine handle, then starts the engine.
 * The pushes go out at once, tied to the batch last named by setJobUserData, and leave notes of
 * what took part; start turns the notes into hints. It has to come last, so that the hints are
 * queued before the engine runs. The flush at construction is skipped while there is no handle.
 */
#include "nimbra/rendering/EnginePushBatch.h"

#include "nimbra/rendering/Engine.h"
#include "nimbra/instances/InputImage.h"
#include "nimbra/linking/EngineInputValue.h"

#include <algorithm>

namespace Nimbra::Details {

namespace {

constexpr std::uint32_t HintFlag = 0x800;

void sortUnique(Vector<std::uint32_t>& values)
{
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
}

} // namespace

EnginePushBatch::EnginePushBatch(Engine& binding, bool flush)
    : m_binding(binding)
{
    if (flush && binding.handle())
        binding.api().entry<EngineApi::HandleFlush>()(binding.handle());
}

bool EnginePushBatch::pushInput(std::uint32_t engineInput, std::uint32_t typeWord, const void* value)
{
    bool sent = false;
    // An Unchanged value is not sent and the answer is false, but its Hint bit still counts below,
    // so an input can be announced without a value.
    if (!(typeWord & EngineInputValue::Unchanged)) {
        const std::uint32_t type = typeWord & EngineInputValue::TypeMask;
        // An image's value is the token's engine record: the engine reads its
        // texture name, or its pixels when told so.
        const bool pixels =
            type == SORBEX_TYPE_IMAGE && value && static_cast<const EngineImageRecord*>(value)->description.holdsPixels();
        const std::uint32_t result = m_binding.api().entry<EngineApi::HandlePushSetInput>()(
            m_binding.handle(), pixels ? std::uint32_t(SORBEX_IMAGE_PIXELS) : 0u, engineInput, type, value,
            m_jobUserData);
        sent = result == 0;
    }
    // The input sits above the low 8 bits: input 3 of type 5 becomes 0x305, which start splits
    // again. An input index must therefore fit in 24 bits.
    if (typeWord & EngineInputValue::Hint)
        m_hintedInputs.push_back(engineInput << 8 | (typeWord & EngineInputValue::TypeMask));
    return sent;
}

bool EnginePushBatch::pushOutputs(const Vector<std::uint32_t>& engineOutputs)
{
    const std::uint32_t result = m_binding.api().entry<EngineApi::HandlePushOutputs>()(m_binding.handle(), 0, engineOutputs.data(),
                                                           std::uint32_t(engineOutputs.size()), m_jobUserData);
    m_pushedOutputs.insert(m_pushedOutputs.end(), engineOutputs.begin(), engineOutputs.end());
    return result == 0;
}

std::uint32_t EnginePushBatch::start()
{
    const EngineApi& api = m_binding.api();
    engine_handle* handle = m_binding.handle();
    // An input pushed by several batches with the same type is announced once.
    sortUnique(m_hintedInputs);
    for (std::uint32_t entry : m_hintedInputs)
        api.entry<EngineApi::HandlePushSetInput>()(handle, HintFlag, entry >> 8, entry & 0xFFu, nullptr, nullptr);
    sortUnique(m_pushedOutputs);
    if (!m_pushedOutputs.empty())
        api.entry<EngineApi::HandlePushOutputs>()(handle, HintFlag, m_pushedOutputs.data(),
                                                   std::uint32_t(m_pushedOutputs.size()), nullptr);
    Engine::DrivingScope driving(m_binding);
    return api.entry<EngineApi::HandleStart>()(handle, 0);
}

} // namespace Nimbra::Details
