/*
 * Checks the whole network: the shapes and file offsets of its fourteen blocks, the loading of a
 * weights file, the refusal of bad files, and a forward pass against a separate Python reference.
 * The weights file is one flat run of floats in block and slot order, so an array's place depends
 * on the sizes of those before it. For a forward pass the order is construct, allocateParameters,
 * loadWeights, queryRequirements, then forward with buffers of the reported sizes. Loading tests
 * use 64 x 64 images, as the parameter count does not depend on the image size.
 */
#include "UnshaderTestSupport.h"
#include "WeightsFiles.h"

#include "unshader-cudnn-lib/batchnorm.h"
#include "unshader-cudnn-lib/block.h"
#include "unshader-cudnn-lib/convolution.h"
#include "unshader-cudnn-lib/upsampling.h"

#include <cstdio>
#include <fstream>
#include <limits>

#include <sys/stat.h>

using namespace UnshaderTest;

namespace {

// The block outputs for an input of {N, 3, 512, 512}, read off the architecture table.
std::vector<dimension> blockOutputs(int n)
{
    // Blocks 0 to 4 halve the plane, block 5 keeps 16 x 16 and doubles the channels, blocks 6 to
    // 10 double the plane again, and blocks 11 to 13 give three channels each.
    return {{n, 64, 256, 256},  {n, 128, 128, 128}, {n, 256, 64, 64},   {n, 512, 32, 32},  {n, 1024, 16, 16},
            {n, 2048, 16, 16},  {n, 1024, 32, 32},  {n, 512, 64, 64},   {n, 256, 128, 128}, {n, 128, 256, 256},
            {n, 64, 512, 512},  {n, 3, 512, 512},   {n, 3, 512, 512},   {n, 3, 512, 512}};
}

// Value offsets of the blocks in the weights file.
const std::vector<std::uint64_t> blockOffsets{0,         42176,     264384,    1151168,   4694208,
                                              18858176,  75497664,  112207040, 121386688, 123682752,
                                              124257344, 124401280, 124401475, 124401670};

// Exact in float and distinct for any shift shorter than its period.
float marker(std::uint64_t index)
{
    // Index 1000002 gives 1000002 and index 1000003 gives 0 again. The values stay below 2^24, up
    // to which float holds every whole number.
    return static_cast<float>(index % 1000003);
}

// Checks that an array of `count` values starting at `offset` of the file landed in `data`.
void expectArray(const float* data, std::uint64_t offset, std::uint64_t count, const std::string& what)
{
    // A failed ASSERT leaves only this helper, so the caller goes on with the next array. count
    // must be at least 1, because the last value is read at count - 1.
    ASSERT_NE(data, nullptr) << what;
    // Samples about a thousand values of a large array: 8388608 values give a step of 8413, while
    // arrays below 1994 values are checked in full.
    const std::uint64_t step = std::max<std::uint64_t>(1, count / 997);
    for (std::uint64_t i = 0; i < count; i += step) {
        ASSERT_EQ(data[i], marker(offset + i)) << what << " value " << i;
    }
    // The step can miss the last value, so it is checked apart to catch a load that ends early.
    ASSERT_EQ(data[count - 1], marker(offset + count - 1)) << what << " last value";
}

// Walks the layers in file order, checking every array, and returns the offset after them.
std::uint64_t expectLayer(const Layer<float>& layer, std::uint64_t offset, const std::string& what)
{
    const FilterBank<float>* filters = nullptr;
    if (const auto* convolution = dynamic_cast<const Convolution<float>*>(&layer)) {
        filters = &convolution->filters();
    } else if (const auto* upsampling = dynamic_cast<const Upsampling_Conv<float>*>(&layer)) {
        filters = &upsampling->filters();
    }
    if (filters != nullptr) {
        const auto filterCount = static_cast<std::uint64_t>(filters->filterShape().count());
        expectArray(filters->filterData(), offset, filterCount, what + " filter");
        // The bias follows the filter directly, one value per filter. expectArray refuses a null
        // pointer, so a convolution without bias would fail here.
        expectArray(filters->biasData(), offset + filterCount, std::uint64_t(filters->filterShape().n), what + " bias");
        return offset + filterCount + std::uint64_t(filters->filterShape().n);
    }
    if (const auto* norm = dynamic_cast<const BatchNorm<float>*>(&layer)) {
        const auto channels = static_cast<std::uint64_t>(norm->parameterShape().c);
        for (int i = 0; i < 3; ++i) {
            expectArray(norm->parameterData(i), offset + std::uint64_t(i) * channels, channels,
                        what + " normalisation array " + std::to_string(i));
        }
        return offset + 3 * channels;
    }
    // What is left must have no parameters, so the offset stays put. A new layer type with
    // parameters fails here until it gets its own branch.
    EXPECT_EQ(layer.parameterCount(), 0u) << what;
    return offset;
}

} // namespace

TEST(Network, TakesTheShapesOfTheArchitectureAndItsParameterCount)
{
    DeviceContext context;
    const int n = 2;
    Network<float> network(context.handle(), context.stream(), context.extraStreams(), "unused", {n, 3, 512, 512});
    const std::vector<dimension> outputs = blockOutputs(n);
    for (int i = 0; i < Network<float>::blockCount; ++i) {
        EXPECT_EQ(network.block(i).shape(Layer<float>::outputShape), outputs[std::size_t(i)]) << "block " << i;
    }
    // Every head reads block 10's output.
    for (int i = 11; i < 14; ++i) {
        EXPECT_EQ(network.block(i).shape(Layer<float>::inputShape), (dimension{n, 64, 512, 512}));
    }
    for (int k = 0; k < 5; ++k) {
        // k 0 gives 64 channels at 512 x 512 and k 4 gives 1024 at 32 x 32.
        EXPECT_EQ(network.skipShapes()[std::size_t(k)], (dimension{n, 64 << k, 512 >> k, 512 >> k})) << "skip " << k;
    }
    EXPECT_EQ(network.skipShapes()[5], dimension{});
    EXPECT_EQ(network.outputShape(), (dimension{n, 3, 512, 512}));

    EXPECT_EQ(network.parameterCount(), networkParameterCount);
    std::uint64_t offset = 0;
    for (int i = 0; i < Network<float>::blockCount; ++i) {
        // The sizes of the blocks before it add up to a block's offset: block 11 holds a 1x1
        // filter of 3 x 64 values and 3 biases, 195 in all, so block 12 starts at 124401280 + 195
        // = 124401475.
        EXPECT_EQ(offset, blockOffsets[std::size_t(i)]) << "block " << i;
        offset += network.block(i).parameterCount();
    }

    std::size_t workspaceBytes = 1;
    dimension largest;
    network.queryRequirements(workspaceBytes, largest);
    // The largest tensor lies inside a block: 128 x 514 x 514 is 33817088 values per image,
    // against 64 x 512 x 512 = 16777216 for the largest block output. Buffers sized by the outputs
    // would be too small.
    EXPECT_EQ(largest, (dimension{n, 128, 514, 514}));
    EXPECT_EQ(largest.count(), std::int64_t{n} * 33817088);
}

TEST(Network, LoadsEveryArrayOfTheWeightsFileIntoItsLayer)
{
    TemporaryFolder folder;
    const std::string path = folder.file("marker.bin");
    {
        // The inner scope closes the file, and so flushes it, before the network reads it.
        std::ofstream file(path, std::ios::binary);
        std::vector<float> chunk(1 << 20);
        for (std::uint64_t start = 0; start < networkParameterCount; start += chunk.size()) {
            // Cuts the last chunk to the values still due, so the file gets the exact length that
            // loadWeights insists on.
            const std::uint64_t count = std::min<std::uint64_t>(chunk.size(), networkParameterCount - start);
            for (std::uint64_t i = 0; i < count; ++i) {
                chunk[i] = marker(start + i);
            }
            file.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(count * sizeof(float)));
        }
    }
    DeviceContext context;
    Network<float> network(context.handle(), context.stream(), context.extraStreams(), path, {1, 3, 64, 64});
    network.allocateParameters();
    network.loadWeights();
    std::uint64_t offset = 0;
    for (int i = 0; i < Network<float>::blockCount; ++i) {
        ASSERT_EQ(offset, blockOffsets[std::size_t(i)]) << "block " << i;
        const std::string what = "block " + std::to_string(i);
        if (const auto* block = dynamic_cast<const ConvBlock<float>*>(&network.block(i))) {
            for (int slot = 0; slot < ConvBlock<float>::slotCount; ++slot) {
                // An empty slot yields null and is skipped without moving the offset.
                if (const Layer<float>* layer = block->layer(slot)) {
                    offset = expectLayer(*layer, offset, what + " slot " + std::to_string(slot));
                }
            }
        } else {
            offset = expectLayer(network.block(i), offset, what);
        }
    }
    EXPECT_EQ(offset, networkParameterCount);
}

TEST(Network, RejectsMissingAndWrongSizedWeightsFiles)
{
    TemporaryFolder folder;
    const std::string missing = folder.file("absent.bin");
    const std::string shortFile = folder.file("short.bin");
    const std::string longFile = folder.file("long.bin");
    writeSparseFile(shortFile, weightsFileBytes - 4);
    writeSparseFile(longFile, weightsFileBytes + 4);
    DeviceContext context;
    const std::size_t before = computeDeviceBytesInUse();

    struct Case {
        std::string path;
        std::string size;
    };
    for (const Case& c : {Case{missing, ""}, Case{shortFile, std::to_string(weightsFileBytes - 4)},
                          Case{longFile, std::to_string(weightsFileBytes + 4)}}) {
        // allocateParameters is left out, so these files must be refused before a layer needs its
        // buffers.
        Network<float> network(context.handle(), context.stream(), context.extraStreams(), c.path, {1, 3, 64, 64});
        testing::internal::CaptureStderr();
        try {
            network.loadWeights();
            ADD_FAILURE() << c.path << " loaded";
        } catch (const UnshaderStatus& status) {
            EXPECT_EQ(status.kind, UnshaderStatus::weightsFileMissing);
            EXPECT_NE(status.text.find(c.path), std::string::npos) << status.text;
            if (!c.size.empty()) {
                EXPECT_NE(status.text.find(c.size), std::string::npos) << status.text;
                EXPECT_NE(status.text.find(std::to_string(weightsFileBytes)), std::string::npos) << status.text;
            }
        }
        // Capturing ends outside the try block, or a throw would leave it running into the next
        // case.
        const std::string errors = testing::internal::GetCapturedStderr();
        if (c.size.empty()) {
            EXPECT_EQ(errors, "Error! Couldn't find the file: " + c.path + "\n");
        }
        // The loading arrays are gone again whatever the outcome.
        EXPECT_EQ(computeDeviceBytesInUse(), before);
    }
}

TEST(Network, RejectsWeightsThatAreNotFiniteOrNotARegularFile)
{
    TemporaryFolder folder;
    const std::string nan = folder.file("nan.bin");
    const std::string inf = folder.file("inf.bin");
    writeSparseFile(nan, weightsFileBytes);
    writeSparseFile(inf, weightsFileBytes);
    // Both files have the right size, so the single bad value decides. One sits at the very last
    // index, which a scan that stops early would miss; the other is the first value of block 1.
    writeValuesAt(nan, networkParameterCount - 1, {std::numeric_limits<float>::quiet_NaN()});
    writeValuesAt(inf, 42176, {-std::numeric_limits<float>::infinity()});
    const std::string subfolder = folder.file("weights.d");
    ASSERT_EQ(::mkdir(subfolder.c_str(), 0700), 0);
    // Nobody ever opens the FIFO for writing: a blocking open would hang.
    const std::string fifo = folder.file("weights.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    DeviceContext context;

    struct Case {
        std::string path;
        std::string reason;
    };
    for (const Case& c : {Case{nan, "not a finite number at index " + std::to_string(networkParameterCount - 1)},
                          Case{inf, "not a finite number at index 42176"}, Case{subfolder, "not a regular file"},
                          Case{fifo, "not a regular file"}}) {
        Network<float> network(context.handle(), context.stream(), context.extraStreams(), c.path, {1, 3, 64, 64});
        network.allocateParameters();
        try {
            network.loadWeights();
            ADD_FAILURE() << c.path << " loaded";
        } catch (const UnshaderStatus& status) {
            EXPECT_EQ(status.kind, UnshaderStatus::weightsFileMissing);
            EXPECT_NE(status.text.find(c.path), std::string::npos) << status.text;
            EXPECT_NE(status.text.find(c.reason), std::string::npos) << status.text;
        }
    }
}

TEST(Network, MatchesAnIndependentReferenceOnRandomWeights)
{
    TemporaryFolder folder;
    const std::string weights = folder.file("random.bin");
    const std::string input = folder.file("input.bin");
    const std::string reference = folder.file("reference.bin");
    const std::string command = std::string("/usr/bin/python3 ") + TEV_UNSHADER_TEST_SOURCE_DIR + "/network_reference.py "
        + weights + " " + input + " " + reference;
    // The script has to write the weights, input and reference before they are read below; a
    // non-zero status stops the test here.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const dimension shape{1, 3, 64, 64};
    auto readFloats = [](const std::string& path, std::size_t count) {
        std::vector<float> values(count);
        std::ifstream file(path, std::ios::binary);
        file.read(reinterpret_cast<char*>(values.data()), std::streamsize(count * sizeof(float)));
        // ASSERT cannot leave a lambda that returns a value, so a short file is reported and its
        // tail stays zero.
        EXPECT_EQ(std::size_t(file.gcount()), count * sizeof(float)) << path;
        return values;
    };
    const std::size_t n = countOf(shape);
    const std::vector<float> x = readFloats(input, n);
    // n is 3 x 64 x 64 = 12288, and the three heads lie one after another, 36864 values in all.
    const std::vector<float> expected = readFloats(reference, 3 * n);

    DeviceContext context;
    Network<float> network(context.handle(), context.stream(), context.extraStreams(), weights, shape);
    network.allocateParameters();
    network.loadWeights();
    std::size_t workspaceBytes = 0;
    dimension largest;
    network.queryRequirements(workspaceBytes, largest);
    // Both work buffers get the largest count, because tensors inside the blocks can exceed the
    // input and the output. The query must therefore come before these allocations.
    DeviceArray<float> first = toDevice(x, countOf(largest));
    DeviceArray<float> second(allocateDeviceArray<float>(countOf(largest)));
    DeviceArray<std::uint8_t> workspace(allocateDeviceArray<std::uint8_t>(workspaceBytes));
    std::array<DeviceArray<float>, 6> skips;
    std::array<float*, 6> skipPointers{};
    // The sixth pointer stays null, in line with the empty sixth skip shape.
    for (std::size_t i = 0; i < 5; ++i) {
        skips[i].reset(allocateDeviceArray<float>(network.skipShapes()[i]));
        skipPointers[i] = skips[i].get();
    }
    network.forward(workspace.get(), workspaceBytes, first.get(), second.get(), skipPointers);
    const std::vector<float> heads = fromDevice(second.get(), 3 * n);

    for (int head = 0; head < 3; ++head) {
        double largestValue = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            largestValue = std::max(largestValue, double(std::abs(expected[head * n + i])));
        }
        // The tolerance below has a floor tied to this peak, and a reference close to zero would
        // say little about the network.
        ASSERT_GT(largestValue, 0.1) << "head " << head << " carries no signal";
        std::size_t failures = 0;
        for (std::size_t i = 0; i < n && failures < 5; ++i) {
            const double want = expected[head * n + i];
            // Allows 0.1 percent of the expected value, or of a twentieth of the peak if that is
            // larger: with a peak of 2, an expected 1.0 may be off by 0.001 and an expected 0 by
            // 0.0001. The negated comparison makes NaN fail too.
            if (!(std::abs(heads[head * n + i] - want) <= 1e-3 * std::max(std::abs(want), 0.05 * largestValue))) {
                ADD_FAILURE() << "head " << head << " element " << i << ": " << heads[head * n + i] << " against "
                              << want;
                ++failures;
            }
        }
    }
}
