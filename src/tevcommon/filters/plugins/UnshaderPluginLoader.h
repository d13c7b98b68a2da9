// The loaded de-lighting plug-in: the library opened by its exact file name
// from the application folder and its five entry points resolved by name.
// Destroying the loader does not free the library: only the library shutdown
// does, once the plug-in has been deinitialised.
#pragma once

#include "core/plugins/SharedLibrary.h"

#include <QString>

#include <cstdint>

namespace Tev {
class Logger;
}

namespace Tev::RenderableBase {
class CrucSurfaceService;
}

namespace Tev::Filters {

class FilterBase;

class UnshaderPluginLoader {
public:
    using GlobalInitialize = bool (*)(Tev::RenderableBase::CrucSurfaceService*);
    using IsGloballyInitialized = bool (*)();
    using GlobalDeinitialize = void (*)();
    using GlobalSetLogger = void (*)(Tev::Logger*);
    using Create = FilterBase* (*)(std::uint8_t usageCode, std::uint32_t budget);

    static QString libraryFileName() { return QStringLiteral("libunshader_plugin.so"); }

    explicit UnshaderPluginLoader(const QString& fileName = libraryFileName());
    UnshaderPluginLoader(const UnshaderPluginLoader&) = delete;
    UnshaderPluginLoader& operator=(const UnshaderPluginLoader&) = delete;
    ~UnshaderPluginLoader() = default;

    // The library and all five entry points are there.
    bool loaded() const { return m_loaded; }

    GlobalInitialize globalInitialize = nullptr;
    IsGloballyInitialized isGloballyInitialized = nullptr;
    GlobalDeinitialize globalDeinitialize = nullptr;
    GlobalSetLogger globalSetLogger = nullptr;
    Create create = nullptr;

    // Frees the library; the entry points go with it.
    void freeLibrary();

private:
    Tev::CrucBase::LibraryHandle m_library = nullptr;
    bool m_loaded = false;
};

} // namespace Tev::Filters
