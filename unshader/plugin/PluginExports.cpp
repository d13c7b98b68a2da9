// The five entry points the host resolves by name. They never throw: the
// layers behind them report through the host's logger.
#include "plugin/PluginState.h"
#include "plugin/UnshaderFilter.h"

#include "renderablebase/Usage.h"

#include <cstdint>

extern "C" {

__attribute__((visibility("default"))) void globalSetLogger(Tev::Logger* logger)
{
    Tev::Unshader::setHostLogger(logger);
}

__attribute__((visibility("default"))) bool globalInitialize(Tev::RenderableBase::CrucSurfaceService* service)
{
    try {
        return Tev::Unshader::globalInitialize(service);
    } catch (const std::exception& error) {
        Tev::Unshader::pluginError() << "globalInitialize: " << error.what();
        return false;
    }
}

__attribute__((visibility("default"))) bool isGloballyInitialized()
{
    return Tev::Unshader::isGloballyInitialized();
}

__attribute__((visibility("default"))) void globalDeinitialize()
{
    Tev::Unshader::globalDeinitialize();
}

// The host owns the filter and destroys it through its virtual destructor.
__attribute__((visibility("default"))) Tev::Filters::FilterBase* create(std::uint8_t usageCode, std::uint32_t budget)
{
    return new Tev::Filters::UnshaderFilter(Tev::RenderableBase::Usage("", "", "", usageCode), budget);
}

} // extern "C"
