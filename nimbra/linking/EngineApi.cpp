#include "nimbra/linking/EngineApi.h"

#include <dlfcn.h>

#include <cstring>

namespace Nimbra::Details {

namespace {

#define NIMBRA_ENGINE_NAME(id, name) #name,
const char* const kEntryNames[] = {NIMBRA_ENGINE_ENTRIES(NIMBRA_ENGINE_NAME) nullptr};
#undef NIMBRA_ENGINE_NAME

static_assert(sizeof(kEntryNames) / sizeof(kEntryNames[0]) == EngineApi::EntryCount + 1,
              "one name per entry point");
static_assert(EngineApi::EntryCount == 27, "the engine table has 27 entry points");

using GetVersion = void (*)(engine_version_record*, std::uint32_t);

} // namespace

EngineApi::EngineApi()
{
    fillStatic();
}

const char* const* EngineApi::entryNames()
{
    return kEntryNames;
}

void EngineApi::fillStatic()
{
#define NIMBRA_ENGINE_STATIC(id, name) m_entries[id] = reinterpret_cast<Function>(&::name);
    NIMBRA_ENGINE_ENTRIES(NIMBRA_ENGINE_STATIC)
#undef NIMBRA_ENGINE_STATIC
    std::memset(&m_version, 0, sizeof(m_version));
    reinterpret_cast<GetVersion>(m_entries[GetCurrentVersionImpl])(&m_version, EngineApiVersion);
}

bool EngineApi::load(void* module)
{
    if (!module) {
        fillStatic();
        return true;
    }
    Function entries[EntryCount];
    for (std::size_t index = 0; index < EntryCount; ++index) {
        entries[index] = reinterpret_cast<Function>(dlsym(module, kEntryNames[index]));
        if (!entries[index])
            return false;
    }
    // Cleared first: an engine that leaves the API version unwritten reads as
    // version 0 and is refused.
    engine_version_record version;
    std::memset(&version, 0, sizeof(version));
    reinterpret_cast<GetVersion>(entries[GetCurrentVersionImpl])(&version, EngineApiVersion);
    if (version.engineApiVersion < EngineApiVersion)
        return false;
    std::memcpy(m_entries, entries, sizeof(m_entries));
    m_version = version;
    return true;
}

} // namespace Nimbra::Details
