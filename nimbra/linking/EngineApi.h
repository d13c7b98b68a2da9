// The table through which the framework calls an engine: the 27 flat entry
// points in a fixed order and the version record the engine reported when the
// table was filled. It starts on the engine linked into the program and can be
// refilled from an engine library loaded at run time; a library that lacks an
// entry point or implements an older API is refused and the table keeps the
// engine it had.
//
// No lock: refilled only while no engine context or handle made through the
// previous fill exists, and while no other thread reads it.
#pragma once

#include "engine/api/SorbexEngine.h"

#include <cstddef>
#include <cstdint>

namespace Nimbra::Details {

// The API version the framework asks for and the least it accepts.
constexpr std::uint32_t EngineApiVersion = 0x10009;

#define NIMBRA_ENGINE_ENTRIES(X)                                                                                   \
    X(GetCurrentVersionImpl, sorbexGetCurrentVersionImpl)                                                          \
    X(ContextInitImpl, sorbexContextInitImpl)                                                                      \
    X(ContextRelease, sorbexContextRelease)                                                                        \
    X(ContextSetCallback, sorbexContextSetCallback)                                                                \
    X(ContextMemoryFree, sorbexContextMemoryFree)                                                                  \
    X(ContextTextureRelease, sorbexContextTextureRelease)                                                          \
    X(ContextRestoreStates, sorbexContextRestoreStates)                                                            \
    X(HandleInit, sorbexHandleInit)                                                                                \
    X(HandleRelease, sorbexHandleRelease)                                                                          \
    X(HandlePushOutputs, sorbexHandlePushOutputs)                                                                  \
    X(HandleFlush, sorbexHandleFlush)                                                                              \
    X(HandleStart, sorbexHandleStart)                                                                              \
    X(HandleGetState, sorbexHandleGetState)                                                                        \
    X(HandleSwitchHard, sorbexHandleSwitchHard)                                                                    \
    X(HandleStop, sorbexHandleStop)                                                                                \
    X(HandleGetOutputs, sorbexHandleGetOutputs)                                                                    \
    X(HandlePushSetInput, sorbexHandlePushSetInput)                                                                \
    X(HandleGetDesc, sorbexHandleGetDesc)                                                                          \
    X(HandleGetOutputDesc, sorbexHandleGetOutputDesc)                                                              \
    X(HandleGetInputDesc, sorbexHandleGetInputDesc)                                                                \
    X(HandleSyncSetLabel, sorbexHandleSyncSetLabel)                                                                \
    X(HandleSyncGetLabel, sorbexHandleSyncGetLabel)                                                                \
    X(HandleGetParentContext, sorbexHandleGetParentContext)                                                        \
    X(HandleTransferCache, sorbexHandleTransferCache)                                                              \
    X(HandleSetUserData, sorbexHandleSetUserData)                                                                  \
    X(HandleGetUserData, sorbexHandleGetUserData)                                                                  \
    X(HandleSetMaxNodeSize, sorbexHandleSetMaxNodeSize)

class EngineApi {
public:
#define NIMBRA_ENGINE_INDEX(id, name) id,
    enum Entry : std::size_t { NIMBRA_ENGINE_ENTRIES(NIMBRA_ENGINE_INDEX) EntryCount };
#undef NIMBRA_ENGINE_INDEX

    using Function = void (*)();

    template <std::size_t Index>
    struct Signature;

    // Bound to the engine linked into the program.
    EngineApi();

    // Binds the engine linked into the program; its API version is not
    // checked.
    void fillStatic();
    // `module`: the loader's handle of an already loaded engine library, not
    // owned; null binds the engine linked into the program again.
    bool load(void* module);

    // No bounds check: callers pass an Entry.
    Function get(std::size_t index) const { return m_entries[index]; }
    template <std::size_t Index>
    typename Signature<Index>::Type entry() const
    {
        return reinterpret_cast<typename Signature<Index>::Type>(m_entries[Index]);
    }
    const engine_version_record& version() const { return m_version; }

    // The exported names, in table order.
    static const char* const* entryNames();

private:
    Function m_entries[EntryCount];
    engine_version_record m_version;
};

#define NIMBRA_ENGINE_SIGNATURE(id, name)                                                                          \
    template <>                                                                                                    \
    struct EngineApi::Signature<EngineApi::id> {                                                                   \
        using Type = decltype(&::name);                                                                            \
    };
NIMBRA_ENGINE_ENTRIES(NIMBRA_ENGINE_SIGNATURE)
#undef NIMBRA_ENGINE_SIGNATURE

} // namespace Nimbra::Details
