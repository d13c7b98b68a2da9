// The start of every test that renders through the library's exports: the
// library loaded, the test's GL context current, and an engine context with
// a graphics device created on it.
#pragma once

#include "EngineLibrary.h"
#include "GlTestContext.h"

#include <gtest/gtest.h>

#include <string>

namespace Tev::Test {

inline ::testing::AssertionResult openDeviceContext(engine_context*& context)
{
    EngineLibrary& lib = EngineLibrary::instance();
    if (!lib.missing.empty())
        return ::testing::AssertionFailure() << "library: " << lib.missing;
    const std::string error = GlTestContext::makeCurrent();
    if (!error.empty())
        return ::testing::AssertionFailure() << "GL context: " << error;
    static uint8_t device[16] = {};
    const uint32_t result = lib.sorbexContextInitImpl(&context, device, 0x10009, -1);
    if (result != 0)
        return ::testing::AssertionFailure() << "engine context: result " << result;
    return ::testing::AssertionSuccess();
}

} // namespace Tev::Test
