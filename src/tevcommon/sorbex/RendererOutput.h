// One computed output as a renderer hands it to the engine service: the
// framework output, the engine result (owned by the receiver from then on),
// the fence of the GPU render that made it, and the result texture's size.
#pragma once

#include <QMetaType>

#include <cstddef>
#include <cstdint>

namespace Nimbra {
class GraphInstance;
class OutputInstance;
class RenderResultBase;
using UInt = std::uint32_t;
} // namespace Nimbra

namespace Tev::Sorbex {

struct RendererOutput {
    Nimbra::OutputInstance* outputInstance = nullptr;
    Nimbra::RenderResultBase* result = nullptr;
    void* fence = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

// "RendererOutput", "Nimbra::UInt", "size_t" and
// "const Nimbra::GraphInstance*" for queued signals. Runs once.
void registerRendererMetaTypes();

} // namespace Tev::Sorbex

Q_DECLARE_METATYPE(Tev::Sorbex::RendererOutput)
