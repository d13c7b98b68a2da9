// Surfaces: storage, byte totals, the checks of the requests and the
// hand-over of textures and fences to the service when a surface lets go.
#include "ServiceFixture.h"

#include "oglbase/GLContextUtils.h"

#include "core/Exception.h"

#include <QCoreApplication>

#include <cstring>

namespace {

using RefusedError = Tev::Exception::Exception<1, Tev::Exception::InternalException>;

using namespace Tev::RenderableBase;
using namespace Tev::Surfaces;
using InternalError = Tev::Exception::Exception<0, Tev::Exception::InternalException>;

// The test program's contexts share objects, as the program's do: chosen
// before the application object exists.
const bool kFormatChosen = (Tev::OGLBase::setDefaultOpenGLFormat(), true);

const Usage kBase(QStringLiteral("baseColor"), QStringLiteral("Base Color"), Usage::BaseColor);

// Byte i of row y is y * 16 + i, so no value repeats as long as a row has at most 16 bytes. With
// 5x3 RGB8 the rows hold 0 to 14, 16 to 30 and 32 to 46, and a swapped or shifted row shows up in
// a comparison.
Surface filled(uint32_t width, uint32_t height, uint32_t format)
{
    Surface surface;
    surface.allocate(SurfaceDescription(width, height, format));
    for (uint32_t y = 0; y < height; ++y)
        for (size_t i = 0; i < surface.rowBytes(); ++i)
            surface.row(y)[i] = uint8_t(y * 16 + i);
    return surface;
}

// Returns the message of an InternalError, or "no exception" when the call returns normally, so a
// missing throw fails the text comparison. An exception of an unrelated type is not caught here
// and fails the calling test.
std::string thrownText(const std::function<void()>& call)
{
    try {
        call();
    } catch (const InternalError& error) {
        return error.what();
    }
    return "no exception";
}

using CrucSurfaceTest = RenderableTest::ServiceFixture;

TEST_F(CrucSurfaceTest, ACpuSurfaceCountsItsRowBytesUntilItDies)
{
    ASSERT_TRUE(kFormatChosen);
    {
        // 4 * 2 pixels of 4 bytes make the 32 bytes expected below.
        auto surface = std::make_shared<CrucSurface>(filled(4, 2, PF_RGBA8), kBase, 1, false);
        EXPECT_EQ(CrucSurface::totalCPUMemory(), 32);
        EXPECT_EQ(surface->getCPUMemorySize(), 32);
        EXPECT_TRUE(surface->isCPU());
        EXPECT_FALSE(surface->isGPU());
        EXPECT_EQ(surface->getWidth(), 4);
        EXPECT_EQ(surface->getHeight(), 2);
        EXPECT_EQ(surface->getFormat(), int(PF_RGBA8));
        EXPECT_EQ(surface->getColorSpace(), 1);
        EXPECT_EQ(surface->getUsage().resolvedName(), QStringLiteral("baseColor"));
        // A wide pitch counts the pixels, not the pitch.
        Surface wide;
        // 3 * 5 pixels of 3 bytes are 45 bytes; counting the pitch would give 64 * 5 = 320. The
        // pitch has to be set before allocate() reads the description.
        SurfaceDescription padded(3, 5, PF_RGB8);
        padded.pitch = 64;
        wide.allocate(padded);
        auto second = std::make_shared<CrucSurface>(std::move(wide), kBase, 0, false);
        EXPECT_EQ(CrucSurface::totalCPUMemory(), 32 + 45);
        second->releaseCPU();
        EXPECT_FALSE(second->isCPU());
        EXPECT_EQ(CrucSurface::totalCPUMemory(), 32);
        // A second release must not subtract the 45 bytes again, which would take the total below
        // the 32 that the first surface still holds.
        second->releaseCPU();
        EXPECT_EQ(CrucSurface::totalCPUMemory(), 32);
    }
    // The first surface was never released by hand, so its destructor has to give back the 32
    // bytes. The totals are static and the tests compare absolute numbers: a surface that outlived
    // its test would shift the counts of the next one.
    EXPECT_EQ(CrucSurface::totalCPUMemory(), 0);
}

TEST_F(CrucSurfaceTest, BottomUpRowsBecomeATopDownCopyInTheSameOrder)
{
    const Surface logical = filled(5, 3, PF_RGB8);
    Surface bottomUp;
    SurfaceDescription description(5, 3, PF_RGB8);
    // With a negative pitch each following row lies 15 bytes earlier in memory, while row(y) still
    // counts from the top. The constructor has to turn this into a copy with pitch +15 and the
    // same row(y) contents.
    description.pitch = -15;
    bottomUp.allocate(description);
    logical.copyPixelsTo(bottomUp);
    CrucSurface surface(std::move(bottomUp), kBase, 0, false);
    const Surface& held = surface.getCPUSurface();
    EXPECT_EQ(held.pitch(), 15);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(held.data()) % SurfaceAlignment, 0u);
    for (uint32_t y = 0; y < 3; ++y)
        EXPECT_EQ(std::memcmp(held.row(y), logical.row(y), 15), 0) << "row " << y;
    EXPECT_EQ(surface.getDescription().pitch, 15);
}

TEST_F(CrucSurfaceTest, AGpuSurfaceCountsItsTexelsAndHandsItsTextureOverOnce)
{
    const GLuint texture = makeTexture();
    // The size follows from the arguments: 4 * 2 texels of 16 bytes are 128, and a row of 4 gives
    // the pitch of 64 checked below.
    auto surface = std::make_shared<CrucSurface>(texture, 4, 2, kBase, int(PF_RGBA32F), 2, false, GLsync(nullptr), true);
    EXPECT_EQ(CrucSurface::totalGPUMemory(), 128);
    EXPECT_EQ(surface->getTextureId(), texture);
    const SurfaceDescription description = surface->getDescription();
    EXPECT_EQ(description.width, 4u);
    EXPECT_EQ(description.pitch, 64);
    EXPECT_EQ(description.pixelFormat, uint32_t(PF_RGBA32F));

    // The bytes leave the total at once, although the texture itself lives on until the service's
    // second cycle from here.
    surface->releaseGPU();
    EXPECT_FALSE(surface->isGPU());
    EXPECT_EQ(CrucSurface::totalGPUMemory(), 0);
    surface->releaseGPU();
    EXPECT_EQ(CrucSurface::totalGPUMemory(), 0);
    cycle();
    EXPECT_TRUE(gl()->glIsTexture(texture)) << "deleted one cycle after it was taken over";
    cycle();
    EXPECT_FALSE(gl()->glIsTexture(texture));
    // Released once: the name, free again, is not deleted a second time.
    const GLuint reused = makeTexture();
    cycle();
    cycle();
    EXPECT_TRUE(gl()->glIsTexture(reused));
    gl()->glDeleteTextures(1, &reused);
}

TEST_F(CrucSurfaceTest, ASurfaceThatDoesNotOwnItsTextureLeavesIt)
{
    const GLuint texture = makeTexture();
    const GLsync fence = gl()->glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    {
        // The last argument is the ownership flag. When false, it covers the fence as well as the
        // texture: neither may reach the service when the surface dies.
        CrucSurface borrowed(texture, 4, 2, kBase, int(PF_RGBA8), 0, false, fence, false);
        EXPECT_EQ(borrowed.getFence(), fence);
        // Owning, but with texture name 0 and a null fence. No expectation looks at it; the test
        // only runs its construction and destruction.
        CrucSurface none(0, 4, 2, kBase, int(PF_RGBA8), 0, false, GLsync(nullptr), true);
    }
    // Two cycles, because a texture wrongly handed over would still exist after the first.
    cycle();
    cycle();
    EXPECT_TRUE(gl()->glIsTexture(texture));
    EXPECT_TRUE(gl()->glIsSync(fence));
    gl()->glDeleteSync(fence);
    gl()->glDeleteTextures(1, &texture);
}

TEST_F(CrucSurfaceTest, EnginesReadTheMemoryTheyNeed)
{
    auto cpu = std::make_shared<CrucSurface>(filled(2, 2, PF_RGBA8), kBase, 0, false);
    auto gpu = std::make_shared<CrucSurface>(makeTexture(2, 2), 2, 2, kBase, int(PF_RGBA8), 0, false, GLsync(nullptr),
                                             true);
    // The flags say whether the engine can use the surface that has only CPU memory and the one
    // that has only GPU memory.
    struct Case {
        int engine;
        bool cpu;
        bool gpu;
    };
    // Engine 0 reads CPU memory, 1 and 2 read GPU memory, and other numbers, negative ones
    // included, match no surface.
    for (const Case& test : {Case{0, true, false}, Case{1, false, true}, Case{2, false, true}, Case{3, false, false},
                             Case{7, false, false}, Case{-1, false, false}}) {
        EXPECT_EQ(cpu->isUsableBy(test.engine), test.cpu) << test.engine;
        EXPECT_EQ(gpu->isUsableBy(test.engine), test.gpu) << test.engine;
    }
    // A transfer adds the other memory and keeps the source, so the surface then serves engines of
    // both kinds.
    CrucSurface::requestUploadToGPU(cpu);
    cycle();
    EXPECT_TRUE(cpu->isUsableBy(1));
    EXPECT_TRUE(cpu->isUsableBy(0));
    CrucSurface::requestDownloadToCPU(gpu);
    cycle();
    EXPECT_TRUE(gpu->isUsableBy(0));
    // Holding both memories does not make an unknown engine number usable.
    EXPECT_FALSE(gpu->isUsableBy(7));
}

TEST_F(CrucSurfaceTest, RequestsWithoutTheMemoryToTransferThrowAndQueueNothing)
{
    Tev::Test::LogCapture log(renderableBaseLogger());
    auto cpu = std::make_shared<CrucSurface>(filled(2, 2, PF_RGBA8), kBase, 0, false);
    auto gpu = std::make_shared<CrucSurface>(makeTexture(2, 2), 2, 2, kBase, int(PF_RGBA8), 0, false, GLsync(nullptr),
                                             true);
    EXPECT_EQ(thrownText([&] { CrucSurface::requestDownloadToCPU(cpu); }), "Source is not of GPU type");
    EXPECT_EQ(thrownText([&] { CrucSurface::requestUploadToGPU(gpu); }), "Source is not of CPU type");
    EXPECT_EQ(thrownText([&] { gpu->getCPUSurface(); }), "Source is not of CPU type");
    EXPECT_EQ(thrownText([&] { cpu->getTextureId(); }), "Source is not of GPU type");
    // One line for each of the four refused calls.
    ASSERT_EQ(log.lines().size(), 4u);
    EXPECT_EQ(log.lines()[0].tag, "CrucSurface");
    EXPECT_EQ(log.lines()[0].message, "Exception thrown: Source is not of GPU type");
    // Nothing was queued: a cycle leaves both as they were.
    EXPECT_EQ(cpu.use_count(), 1);
    // A queued job would hold a reference to its surface, and this cycle would run it.
    cycle();
    EXPECT_FALSE(cpu->isGPU());
    EXPECT_FALSE(gpu->isCPU());
}

TEST_F(CrucSurfaceTest, WithoutAServiceRequestsThrowAndGpuReleasesOnlyLog)
{
    auto cpu = std::make_shared<CrucSurface>(filled(2, 2, PF_RGBA8), kBase, 0, false);
    const GLuint texture = makeTexture(2, 2);
    auto gpu =
        std::make_shared<CrucSurface>(texture, 2, 2, kBase, int(PF_RGBA8), 0, false, GLsync(nullptr), true);
    // The surfaces outlive the service from here on, so each call below meets the case where there
    // is none.
    service.reset();
    Tev::Test::LogCapture log(renderableBaseLogger());
    EXPECT_THROW(CrucSurface::requestUploadToGPU(cpu), RefusedError);
    EXPECT_THROW(CrucSurface::requestRepeatWrap(gpu), RefusedError);
    // Drops whatever the refused requests logged, so that the counts below cover the releases
    // alone.
    log.clear();
    cpu.reset();
    EXPECT_TRUE(log.lines().empty()) << "a CPU-only surface has nothing to hand over";
    // The refused release logs the first of the two lines. As the surface keeps its texture, the
    // destructor tries again and logs the second.
    gpu->releaseGPU();
    EXPECT_TRUE(gpu->isGPU()) << "nothing changes without a service";
    gpu.reset();
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[1].tag, "CrucSurface");
    EXPECT_EQ(log.lines()[1].message, "Trying to release GPU surface when Surface Service was shut down");
    // Only the program's end comes without the service: a state it expects.
    EXPECT_EQ(log.lines()[1].severity, Tev::Logger::Info);
    EXPECT_TRUE(gl()->glIsTexture(texture));
    gl()->glDeleteTextures(1, &texture);
    // The surface is gone, so are its bytes, though its texture could not
    // be handed back.
    EXPECT_EQ(CrucSurface::totalGPUMemory(), 0);
    // Gives the fixture a service again, as the test found it.
    service = std::make_unique<CrucSurfaceService>();
}

} // namespace
