// What travels with every request to render a renderable asset: the output
// resolution as a power of two, the user workflow, the engine, the priority,
// the input values that differ from their defaults, and whether the render is
// a one-off. A value type; copies share the workflow and copy the values.
#pragma once

#include <QHash>
#include <QMetaType>
#include <QVariant>

#include <cstdint>
#include <memory>

namespace Tev::RenderableBase {

class UserWorkflow;
using UserWorkflowSPtr = std::shared_ptr<UserWorkflow>;

// The renderers by engine: 0 the CPU blend engine, 1 the GPU blend engine,
// 2 the GPU non-blend engine.
using EngineType = int32_t;
constexpr EngineType ENGINE_CPU_BLEND = 0;
constexpr EngineType ENGINE_GPU_BLEND = 1;
constexpr EngineType ENGINE_GPU = 2;

struct RenderParameters {
    uint32_t log2Res = 10;
    UserWorkflowSPtr userWorkflow;
    EngineType engineType = ENGINE_GPU;
    int32_t priority = 0;
    // Input uid to value: numbers, vectors, texts, or surfaces of image inputs.
    QHash<uint32_t, QVariant> tweaks;
    // A render nothing renders again from (an export): what renders it keeps
    // nothing of it for later renders, and what it kept for the renders of
    // the view stays as it was, at the view's resolution.
    bool oneOff = false;

    // A copy of the parameters a variant holds or converts to; the defaults
    // otherwise.
    static RenderParameters fromVariant(const QVariant& variant);
};

// Registers the meta type under "Tev::RenderableBase::RenderParameters". Runs once.
void registerRenderParametersMetaType();

} // namespace Tev::RenderableBase

Q_DECLARE_METATYPE(Tev::RenderableBase::RenderParameters)
