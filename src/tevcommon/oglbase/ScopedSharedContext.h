// Lends a thread without a current context, for one block of work, a context
// that shares objects with the application's global share context: what the
// thread creates there is visible to every context of the share group.
#pragma once

#include "oglbase/GLGate.h"

#include <memory>

class QOpenGLFunctions_3_3_Core;

namespace Tev::OGLBase {

class ScopedSharedContext {
public:
    // Throws an InternalException when a context is already current here.
    ScopedSharedContext();
    virtual ~ScopedSharedContext();
    ScopedSharedContext(const ScopedSharedContext&) = delete;
    ScopedSharedContext& operator=(const ScopedSharedContext&) = delete;

    // Null when the context could not be created.
    QOpenGLFunctions_3_3_Core* functions() const;

private:
    struct Impl;
    // The context's whole life, its making and its end included, is one
    // unit of GL work.
    GLGateScope m_gate;
    std::unique_ptr<Impl> m_impl;
};

} // namespace Tev::OGLBase
