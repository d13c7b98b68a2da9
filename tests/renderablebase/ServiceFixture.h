// A surface service of the test's own, a GL context of the share group made
// current on the test thread, and the two ways to drive the service: one
// synchronise-and-render cycle on the test's context, as the window's render
// thread runs it, or the worker of the own-context mode.
#pragma once

#include "renderablebase/CrucSurface.h"
#include "renderablebase/CrucSurfaceService.h"
#include "renderablebase/RenderableBaseLogger.h"

#include "support/LogCapture.h"
#include "support/QtGlContext.h"

#include <gtest/gtest.h>

#include <memory>

namespace RenderableTest {

class ServiceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tev::RenderableBase::registerSurfaceMetaTypes();
        ASSERT_EQ(Tev::RenderableBase::CrucSurfaceService::instance(), nullptr);
        service = std::make_unique<Tev::RenderableBase::CrucSurfaceService>();
        ASSERT_EQ(Tev::RenderableBase::CrucSurfaceService::instance(), service.get());
        context = std::make_unique<Tev::Test::QtGlContext>();
        ASSERT_EQ(context->error(), "");
    }
    void TearDown() override
    {
        service.reset();
        EXPECT_EQ(Tev::RenderableBase::CrucSurfaceService::instance(), nullptr);
        context.reset();
        EXPECT_EQ(Tev::RenderableBase::CrucSurface::totalCPUMemory(), 0);
        EXPECT_EQ(Tev::RenderableBase::CrucSurface::totalGPUMemory(), 0);
    }

    QOpenGLFunctions_3_3_Core* gl() { return context->gl(); }
    void cycle()
    {
        context->makeCurrent();
        service->synchronize();
        service->render();
    }
    GLuint makeTexture(int width = 4, int height = 2)
    {
        GLuint texture = 0;
        gl()->glGenTextures(1, &texture);
        gl()->glBindTexture(GL_TEXTURE_2D, texture);
        gl()->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        gl()->glBindTexture(GL_TEXTURE_2D, 0);
        return texture;
    }

    std::unique_ptr<Tev::RenderableBase::CrucSurfaceService> service;
    std::unique_ptr<Tev::Test::QtGlContext> context;
};

} // namespace RenderableTest
