/*
 * Opens the plug-in's library while constructing and looks up its entry points by name, counting
 * it as loaded when the handle and all five pointers are non-null.
 */
#include "filters/plugins/UnshaderPluginLoader.h"

namespace Tev::Filters {

namespace {

template <class Function>
Function resolved(Tev::CrucBase::LibraryHandle library, const char* name)
{
    return reinterpret_cast<Function>(Tev::CrucBase::resolveSymbol(library, QLatin1String(name)));
}

} // namespace

UnshaderPluginLoader::UnshaderPluginLoader(const QString& fileName)
    : m_library(Tev::CrucBase::loadSharedLibrary(fileName))
{
    globalInitialize = resolved<GlobalInitialize>(m_library, "globalInitialize");
    isGloballyInitialized = resolved<IsGloballyInitialized>(m_library, "isGloballyInitialized");
    globalDeinitialize = resolved<GlobalDeinitialize>(m_library, "globalDeinitialize");
    globalSetLogger = resolved<GlobalSetLogger>(m_library, "globalSetLogger");
    create = resolved<Create>(m_library, "create");
    // One missing entry point is enough to report the plug-in as not loaded, though the other
    // pointers keep their addresses.
    m_loaded = m_library && globalInitialize && isGloballyInitialized && globalDeinitialize && globalSetLogger &&
               create;
}

void UnshaderPluginLoader::freeLibrary()
{
    // The pointers are cleared along with the library, since an address inside an unloaded library
    // must not be called.
    globalInitialize = nullptr;
    isGloballyInitialized = nullptr;
    globalDeinitialize = nullptr;
    globalSetLogger = nullptr;
    create = nullptr;
    m_loaded = false;
    Tev::CrucBase::freeSharedLibrary(m_library);
    m_library = nullptr;
}

} // namespace Tev::Filters
