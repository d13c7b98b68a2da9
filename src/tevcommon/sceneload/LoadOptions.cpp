/*
 * Stores the flags and provider as given; a null provider is looked up in the process-wide library
 * on each request, not cached here.
 */
#include "sceneload/LoadOptions.h"

#include "scenegraph/TangentSpaceLibrary.h"

namespace Tev::SceneLoad {

LoadOptions::LoadOptions(int flags, const QSharedPointer<TangentSpaceProvider>& provider)
    : flags(flags)
    , provider(provider)
{
}

QSharedPointer<TangentSpaceProvider> LoadOptions::tangentSpaceProvider() const
{
    if (provider)
        return provider;
    return TangentSpaceLibrary::instance().provider();
}

} // namespace Tev::SceneLoad
