// The run operation of the patch-match client on our library: the hole
// scan and its statistics, the search rectangle and its options, the field
// file written by one channel and read by the next, the allocator's limit and
// its reset, and the refusals.
#include "PmTestSupport.h"

#include "kir/pm/FileInputOutput.h"
#include "kir/pm/RunSynthesis.h"

#include "vlmrpm/FieldStream.h"
#include "vlmrpm/PMException.h"
#include "vlmrpm/SearchBounds.h"

#include "kir/KIRException.h"

#include <cstdio>

using namespace PmTests;
using namespace Velmora;

namespace {

// Runs PM::RunSynthesis on small images and judges it by the pixels it fills, the statistics it
// writes back into the request, and the state it leaves in the allocator. Periodic images have a
// known continuation, so a filled hole can be compared with the original through psnr8, while
// differingPixels looks for changes where there should be none. Requests borrow the fixture's
// allocator and options, so a test changes runOptions between runs and builds a new request for
// each. The last test exercises the FILE-backed stream alone.
class RunSynthesisTest : public PmTest {
protected:
    PM::SynthesisRequest request()
    {
        PM::SynthesisRequest made;
        made.allocator = &allocator;
        made.options = &runOptions;
        return made;
    }
    // The crop the library saw, from the header of the field it wrote.
    KIR::Rect cropOfRun(const KIR::View& image, const KIR::View& mask)
    {
        // A stream with streamMode 1 makes the run write its field, whose header carries the crop.
        // The hole in the image is filled as a side effect, so a caller that still needs the
        // original passes a copy.
        MemoryStream field;
        PM::SynthesisRequest run = request();
        run.stream = &field;
        run.streamMode = 1;
        PM::SynthesisParameters parameters;
        PM::RunSynthesis(parameters, image, mask, run);
        field.rewind();
        PM::FieldEntries entries;
        return PM::readField(field, entries).crop;
    }

    std::map<std::string, std::string> runOptions;
};

TEST_F(RunSynthesisTest, EmptyHoleChangesNothingAndCountsNothing)
{
    auto image = makePeriodic(96, 80, 11, 7, 3);
    auto before = copyOf(image->view);
    auto mask = makeMask(96, 80, {});
    PM::SynthesisRequest run = request();
    PM::SynthesisParameters parameters;
    PM::RunSynthesis(parameters, image->view, mask->view, run);
    EXPECT_EQ(run.holePixels, 0u);
    EXPECT_EQ(run.holeBoundsArea, 0u);
    // The output still counts the whole image, 96 * 80 = 7680 pixels, although no hole pixel was
    // found.
    EXPECT_EQ(run.outputPixels, 96u * 80u);
    EXPECT_EQ(differingPixels(image->view, before->view, mask->view, false), 0u);
}

TEST_F(RunSynthesisTest, SearchCropFactorChoosesTheRectangleTheLibrarySees)
{
    // The period fits the 23-pixel ring the narrowest crop leaves around the
    // hole with room for whole patches, so that every crop can refill it
    // exactly; a period as wide as the ring is refilled or not depending on
    // the random search alone.
    auto image = makePeriodic(300, 260, 13, 11, 3);
    const KIR::Rect hole{140, 120, 170, 150};
    auto mask = makeMask(300, 260, hole);
    struct Case {
        const char* factor; // null: the option is absent
        KIR::Rect expected;
    };
    // Leaving the option out must act like a factor of 4. A factor of "0" is recorded as the empty
    // rectangle, not as the full 300 x 260.
    const Case cases[] = {
        {nullptr, PM::ProposeSearchBounds({300, 260}, hole, 4.0f)},
        {"0", {0, 0, 0, 0}},
        {"2.5", PM::ProposeSearchBounds({300, 260}, hole, 2.5f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor ? c.factor : "absent");
        // The map outlives the loop body, so the factor of the previous case is removed first.
        // This keeps the "absent" case valid wherever it stands in the table.
        runOptions.erase("-search_crop_factor");
        if (c.factor)
            runOptions["-search_crop_factor"] = c.factor;
        // The run fills the hole in place. A fresh copy for each case keeps the image as the
        // reference for both comparisons below.
        auto copy = copyOf(image->view);
        const KIR::Rect crop = cropOfRun(copy->view, mask->view);
        EXPECT_EQ(crop.x0, c.expected.x0);
        EXPECT_EQ(crop.y0, c.expected.y0);
        EXPECT_EQ(crop.x1, c.expected.x1);
        EXPECT_EQ(crop.y1, c.expected.y1);
        EXPECT_EQ(differingPixels(copy->view, image->view, mask->view, false), 0u);
        EXPECT_GT(psnr8(copy->view, image->view, mask->view), 30.0);
    }
    // 2.5 is narrower than the default and not the whole image.
    EXPECT_GT(cases[2].expected.x0, cases[0].expected.x0);
    EXPECT_LT(cases[2].expected.x1 - cases[2].expected.x0, 300);
}

// One channel writes the field file, the next reads it: without colour
// adaptation B = 255 - A gets the fill 255 - A's, and the reading run does
// no cropping whatever the crop factor says.
TEST_F(RunSynthesisTest, FieldFileWrittenByOneChannelFillsTheNext)
{
    auto a = loadPhoto(1000, 300, 320, 240);
    ASSERT_TRUE(a) << PhotoPath;
    auto b = copyOf(a->view);
    for (std::uint32_t y = 0; y < 240; ++y)
        for (std::uint32_t x = 0; x < 320; ++x)
            for (int c = 0; c < 3; ++c)
                pixel8(b->view, x, y)[c] = std::uint8_t(255 - pixel8(a->view, x, y)[c]);
    const KIR::Rect hole{130, 90, 190, 150};
    auto mask = makeMask(320, 240, hole);
    runOptions["-search_crop_factor"] = "2.5";

    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    PM::FileInputOutput stream(file);
    PM::SynthesisParameters parameters;
    PM::SynthesisRequest write = request();
    write.stream = &stream;
    write.streamMode = 1;
    PM::RunSynthesis(parameters, a->view, mask->view, write);
    // A position past 0 shows that the run wrote the field and left the stream at its end.
    EXPECT_GT(stream.tell(), 0);

    // The reading run starts at the stream's current position, so it must be moved back to the
    // start of the field first.
    stream.seek(0);
    PM::SynthesisRequest read = request();
    read.stream = &stream;
    read.streamMode = 0;
    // A crop in the reading run would not match the field and throw.
    try {
        PM::RunSynthesis(parameters, b->view, mask->view, read);
    } catch (const PM::Exception& error) {
        FAIL() << error.text();
    }
    // The hole is 60 x 60 pixels. The reading run still scans its own mask for this count.
    EXPECT_EQ(read.holePixels, 3600u);

    // Where the fill of A is 200, B must hold 55, give or take one level. The loop keeps the
    // largest deviation, so one bad sample in the hole is enough to fail.
    int worst = 0;
    for (std::int32_t y = hole.y0; y < hole.y1; ++y)
        for (std::int32_t x = hole.x0; x < hole.x1; ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(pixel8(b->view, x, y)[c]) - (255 - int(pixel8(a->view, x, y)[c]))));
    EXPECT_LE(worst, 1);
}

TEST_F(RunSynthesisTest, SeparateSourceFillsTheImageArgument)
{
    auto truth = makePeriodic(200, 160, 23, 17, 3);
    auto source = copyOf(truth->view);
    auto target = copyOf(truth->view);
    const KIR::Rect hole{80, 60, 120, 100};
    // Zeroing the hole takes the true pixels out of the target while the source keeps them, so a
    // good PSNR afterwards shows that the run filled the hole.
    target->view.subView(hole).fillBytes(0);
    auto mask = makeMask(200, 160, hole);
    PM::SynthesisRequest run = request();
    run.source = &source->view;
    PM::SynthesisParameters parameters;
    PM::RunSynthesis(parameters, target->view, mask->view, run);
    EXPECT_GT(psnr8(target->view, truth->view, mask->view), 30.0);
    EXPECT_EQ(differingPixels(source->view, truth->view, mask->view, true), 0u) << "the source was written";
    // With a crop in force the output count is the area of the search rectangle, not the 200 x 160
    // of the image. No factor is set in runOptions, so the default of 4 applies.
    EXPECT_EQ(run.outputPixels, std::uint64_t(
        (PM::ProposeSearchBounds({200, 160}, hole, 4.0f).x1 - PM::ProposeSearchBounds({200, 160}, hole, 4.0f).x0)
        * (PM::ProposeSearchBounds({200, 160}, hole, 4.0f).y1 - PM::ProposeSearchBounds({200, 160}, hole, 4.0f).y0)));
}

TEST_F(RunSynthesisTest, ScaledViewOfHalfTheSizeRunsWithTheRectangleHalved)
{
    auto image = makePeriodic(256, 192, 23, 17, 3);
    // Exactly half of 256 x 192 on each axis. The constant single-channel content adds no detail,
    // so the run is judged on the three-channel image alone.
    auto half = makeImage(128, 96, 1);
    half->view.fillBytes(7);
    auto mask = makeMask(256, 192, {100, 80, 140, 120});
    PM::SynthesisRequest run = request();
    run.scaled[0] = &half->view;
    // Taken before the run, which overwrites the hole in the image. The hole was not blanked here,
    // so the image itself is the truth.
    auto truth = copyOf(image->view);
    PM::SynthesisParameters parameters;
    PM::RunSynthesis(parameters, image->view, mask->view, run);
    EXPECT_GT(psnr8(image->view, truth->view, mask->view), 30.0);
}

TEST_F(RunSynthesisTest, MemoryLimitIsAppliedAndLiftedAfterTheRun)
{
    auto image = makePeriodic(128, 128, 23, 17, 3);
    auto mask = makeMask(128, 128, {50, 50, 80, 80});
    PM::SynthesisParameters parameters;

    // 100000 KiB is 102,400,000 bytes, ample for a 128 x 128 image. Afterwards NoLimit must be
    // back and nothing may still be allocated.
    runOptions["-memlimit"] = "100000";
    PM::SynthesisRequest generous = request();
    PM::RunSynthesis(parameters, image->view, mask->view, generous);
    EXPECT_EQ(allocator.remaining(), KIR::LimitedByteMemoryAllocatorBase::NoLimit);
    EXPECT_EQ(allocator.used(), 0u);
    EXPECT_EQ(allocator.live.load(), 0);

    // 1 KiB cannot hold the run's working memory, so an allocation fails partway and its exception
    // passes through RunSynthesis to the caller.
    runOptions["-memlimit"] = "1";
    PM::SynthesisRequest starved = request();
    EXPECT_THROW(PM::RunSynthesis(parameters, image->view, mask->view, starved), KIR::LimitedByteAllocatorException);
    // The failed run's limit goes with it, and the library no longer draws from it.
    EXPECT_EQ(allocator.limit(), KIR::LimitedByteMemoryAllocatorBase::NoLimit);
    EXPECT_EQ(&PM::libraryAllocator(), &PM::libraryDefaultPool());
    EXPECT_EQ(allocator.live.load(), 0);

    // The next run on the same allocator is not starved by it.
    runOptions.erase("-memlimit");
    // The first run has already filled the hole in this image, so the reference is the image as
    // the earlier runs left it, and the PSNR compares the new fill with that.
    auto truth = copyOf(image->view);
    PM::SynthesisRequest next = request();
    EXPECT_NO_THROW(PM::RunSynthesis(parameters, image->view, mask->view, next));
    EXPECT_GT(psnr8(image->view, truth->view, mask->view), 30.0);
}

TEST_F(RunSynthesisTest, RefusalsAreExceptionsWithAText)
{
    auto image = makePeriodic(96, 96, 11, 7, 3);
    PM::SynthesisParameters parameters;
    // Only PM::Exception is caught, so an exception of another type escapes and fails the test. An
    // accepted run returns "no exception", which then shows up as a text mismatch. The request is
    // passed by value, so each call starts from its own copy.
    const auto textOf = [&](const KIR::View& mask, PM::SynthesisRequest run) -> std::string {
        try {
            PM::RunSynthesis(parameters, image->view, mask, run);
        } catch (const PM::Exception& error) {
            return error.text();
        }
        return "no exception";
    };
    auto otherSize = makeMask(64, 96, {10, 10, 20, 20});
    EXPECT_EQ(textOf(otherSize->view, request()), "ERROR: The hole mask and the image differ in size.\n");
    auto everything = makeMask(96, 96, {0, 0, 96, 96});
    EXPECT_EQ(textOf(everything->view, request()), "ERROR: The hole leaves no source patch outside it.\n");
    EXPECT_EQ(textOf(KIR::View(), request()), "ERROR: Must provide a non-empty hole mask image.\n");
    PM::SynthesisRequest noAllocator = request();
    noAllocator.allocator = nullptr;
    // A valid 10 x 10 hole, so that the two refusals below come from the request and not from the
    // mask.
    auto small = makeMask(96, 96, {40, 40, 50, 50});
    EXPECT_EQ(textOf(small->view, noAllocator), "ERROR: No allocator was given for the synthesis.\n");
    PM::SynthesisRequest noStream = request();
    // Mode 0 asks the run to read a field, but request() sets no stream to read from.
    noStream.streamMode = 0;
    EXPECT_EQ(textOf(small->view, noStream), "ERROR: No stream holds the nearest-neighbour field.\n");
    // A refused run leaves nothing behind.
    EXPECT_EQ(&PM::libraryAllocator(), &PM::libraryDefaultPool());
}

// Reports after every iteration; asks to stop after `stopAfter` of them.
class CountingProgress : public PM::ClientProgressAbortBase {
public:
    explicit CountingProgress(int stopAfterReports) : stopAfter(stopAfterReports) {}
    int reportProgress(float fraction, int) override
    {
        // Progress may stand still between two reports but must not go back. The first report is
        // compared with the initial 0.
        EXPECT_GE(fraction, last);
        last = fraction;
        ++reports;
        return 0;
    }
    // With stopAfter at 2 this turns true at the second report and stays so. With 0 the first test
    // is false, so the run goes to its end.
    bool isAborted() override { return stopAfter > 0 && reports >= stopAfter; }

    int stopAfter;
    int reports = 0;
    float last = 0.0f;
};

TEST_F(RunSynthesisTest, ProgressIsReportedAndAnAbortEndsTheRunCleanly)
{
    auto image = makePeriodic(128, 128, 23, 17, 3);
    auto mask = makeMask(128, 128, {50, 50, 80, 80});
    PM::SynthesisParameters parameters;

    CountingProgress watcher(0);
    PM::SynthesisRequest watched = request();
    watched.progress = &watcher;
    // The temporary copy lives until the end of the full expression, so its view stays valid
    // throughout the call. The filled result is dropped, and the image remains unfilled for the
    // aborted run below.
    PM::RunSynthesis(parameters, copyOf(image->view)->view, mask->view, watched);
    EXPECT_GT(watcher.reports, 4);
    EXPECT_FLOAT_EQ(watcher.last, 1.0f);

    CountingProgress stopper(2);
    PM::SynthesisRequest stopped = request();
    stopped.progress = &stopper;
    auto copy = copyOf(image->view);
    try {
        PM::RunSynthesis(parameters, copy->view, mask->view, stopped);
        ADD_FAILURE() << "the run was not aborted";
    } catch (const PM::Exception& error) {
        EXPECT_STREQ(error.text(), "ABORTED: The synthesis was aborted by the client.\n");
    }
    // Exactly two reports: once isAborted has answered true, no further progress may be reported.
    EXPECT_EQ(stopper.reports, 2);
    EXPECT_EQ(allocator.live.load(), 0);
    EXPECT_EQ(&PM::libraryAllocator(), &PM::libraryDefaultPool());
    EXPECT_EQ(differingPixels(copy->view, image->view, mask->view, true), 0u) << "an aborted run wrote its output";
}

TEST(FileInputOutputTest, ReadsWritesAndRefusesABadSeek)
{
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    PM::FileInputOutput stream(file);
    const std::uint32_t values[3] = {1, 2, 3};
    // Read and write count elements, not bytes: three are written here, while tell gives 3 * 4 =
    // 12.
    EXPECT_EQ(stream.write(values, sizeof values[0], 3), 3u);
    EXPECT_EQ(stream.tell(), 12);
    // C requires a repositioning call between writing and reading on a stream opened for update,
    // so the rewind does more than return to the first value.
    stream.rewind();
    std::uint32_t back[4] = {};
    // Four elements are requested and three exist. The end of the file gives a short count, not an
    // exception.
    EXPECT_EQ(stream.read(back, sizeof back[0], 4), 3u);
    EXPECT_EQ(back[2], 3u);
    // Seek takes a byte offset: 4 is the start of the second value, hence the 2 below.
    stream.seek(4);
    EXPECT_EQ(stream.read(back, sizeof back[0], 1), 1u);
    EXPECT_EQ(back[0], 2u);
    try {
        stream.seek(-5);
        FAIL() << "a seek before the start succeeded";
    } catch (const PM::Exception& error) {
        EXPECT_STREQ(error.text(), "FileInputOutput: seek failed");
    }
}

} // namespace
