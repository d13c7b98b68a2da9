/*
 * Runs a photograph through the network in 512 x 512 tiles and writes the prediction and its
 * gradient maps tile by tile. The network has to be built first, because loading weights and
 * reserving buffers are refused without it, and a run also needs the reserved buffers. Tiles
 * gather in a staging buffer until a batch is full or the image ends. The batch then passes back
 * and forth between two large buffers through layout and colour conversions, the network and the
 * inverse conversions. Failures thrown as a status inside an operation come back as its return
 * value.
 */
#include "unshader-cudnn-lib/cudnn_unshader.h"

#include "unshader-cudnn-lib/kernels.h"

#include <opencv2/core.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <new>
#include <utility>

namespace {

// Runs an operation that reports failure by throwing and turns the throw into a status.
template <typename Operation>
UnshaderStatus guarded(Operation&& operation)
{
    try {
        operation();
    } catch (const UnshaderStatus& status) {
        return status;
    } catch (const std::bad_alloc&) {
        return UnshaderStatus(UnshaderStatus::hostMemoryExhausted);
    }
    return UnshaderStatus(UnshaderStatus::success);
}

// A new buffer in place of the old one, which is released only once the new one exists.
template <typename T, typename Deleter>
void replace(std::unique_ptr<T[], Deleter>& buffer, T* fresh)
{
    // The caller allocates fresh while evaluating the argument, so a throw there leaves buffer as
    // it was. After the swap, next owns the old memory and frees it on return; until then both
    // buffers exist at once.
    std::unique_ptr<T[], Deleter> next(fresh);
    buffer.swap(next);
}

// Next pixel minus this pixel inside one tile of the prediction; the tile's
// last column (row) has no next pixel and is 0, whatever the neighbouring
// tile holds. Those zeros are what lets the reconstruction join tiles that
// the network predicted apart: the gradients then ask for no step there.
void tileDifferences(const cv::Mat& tile, cv::Mat& gradientX, cv::Mat& gradientY)
{
    const int rows = tile.rows;
    // Counts floats, not pixels: a row of 512 pixels has 1536 interleaved values, and i + 3 is the
    // same channel of the next pixel. The values at 1533 to 1535 have no such neighbour and become
    // 0.
    const int values = 3 * tile.cols;
    tbb::parallel_for(tbb::blocked_range<int>(0, rows), [&](const tbb::blocked_range<int>& range) {
        for (int y = range.begin(); y != range.end(); ++y) {
            const float* p = tile.ptr<float>(y);
            const float* below = y + 1 < rows ? tile.ptr<float>(y + 1) : nullptr;
            float* gx = gradientX.ptr<float>(y);
            float* gy = gradientY.ptr<float>(y);
            for (int i = 0; i < values; ++i) {
                gx[i] = i + 3 < values ? p[i + 3] - p[i] : 0.0f;
                gy[i] = below != nullptr ? below[i] - p[i] : 0.0f;
            }
        }
    });
}

} // namespace

CudnnUnshader::CudnnUnshader(std::int32_t batchCount)
    : m_batchDimension{batchCount, 3, tileSize, tileSize}
{
    dnnCreate(&m_handle);
    computeStreamCreate(&m_stream);
    dnnSetStream(m_handle, m_stream);
    // Two extra streams per batch slot, so a batch count of 4 gives 8. buildNetwork hands them to
    // the network, but they stay owned here and are destroyed in the destructor.
    for (std::int32_t i = 0; i < 2 * batchCount; ++i) {
        ComputeStream stream = nullptr;
        computeStreamCreate(&stream);
        m_streams.push_back(stream);
    }
}

CudnnUnshader::~CudnnUnshader()
{
    dnnDestroy(m_handle);
    computeStreamDestroy(m_stream);
    for (ComputeStream stream : m_streams) {
        computeStreamDestroy(stream);
    }
    freeMemory();
    if (m_network) {
        releaseNetwork();
    }
}

UnshaderStatus CudnnUnshader::buildNetwork(std::string weightsPath)
{
    return guarded([&] {
        auto network = std::make_unique<Network<float>>(m_handle, m_stream, m_streams, std::move(weightsPath),
                                                        m_batchDimension);
        // Reached only if the constructor did not throw, so a failed build keeps the previous
        // network in place.
        m_network = std::move(network);
    });
}

UnshaderStatus CudnnUnshader::loadWeights()
{
    if (!m_network) {
        return UnshaderStatus(computeErrorInvalidValue);
    }
    return guarded([&] {
        m_network->allocateParameters();
        m_network->loadWeights();
    });
}

UnshaderStatus CudnnUnshader::reserveMemory()
{
    if (!m_network) {
        return UnshaderStatus(computeErrorInvalidValue);
    }
    return guarded([&] {
        dimension largest;
        // Fills in the workspace size and the shape that sizes both m_batchA and m_batchC. The
        // network works in these two buffers, so they have to hold more than the three-channel
        // batch if a layer is larger than it.
        m_network->queryRequirements(m_workspaceBytes, largest);
        const dimension tile{1, 3, tileSize, tileSize};
        replace(m_workspace, allocateDeviceArray<std::uint8_t>(m_workspaceBytes));
        replace(m_batchA, allocateDeviceArray<float>(largest));
        replace(m_linearInput, allocateDeviceArray<float>(m_batchDimension));
        replace(m_staging, allocateDeviceArray<float>(m_batchDimension));
        replace(m_batchC, allocateDeviceArray<float>(largest));
        replace(m_image, allocateDeviceArray<float>(tile));
        replace(m_download, allocatePinnedArray<float>(tile));
        // The bottleneck level publishes no skip tensor, so its slot stays empty.
        for (std::size_t i = 0; i + 1 < m_skips.size(); ++i) {
            replace(m_skips[i], allocateDeviceArray<float>(m_network->skipShapes()[i]));
        }
    });
}

UnshaderStatus CudnnUnshader::freeMemory()
{
    // Emptying m_batchA also makes isReserved() false, so run() refuses to work until
    // reserveMemory() has succeeded again. Repeated calls do no harm, since resetting an empty
    // pointer does nothing.
    m_workspace.reset();
    m_batchA.reset();
    m_linearInput.reset();
    m_staging.reset();
    m_batchC.reset();
    m_image.reset();
    m_download.reset();
    for (auto& skip : m_skips) {
        skip.reset();
    }
    return UnshaderStatus(UnshaderStatus::success);
}

UnshaderStatus CudnnUnshader::releaseNetwork()
{
    if (!m_network) {
        return UnshaderStatus(UnshaderStatus::success);
    }
    // Gives up the parameters only; the network object stays, and hasNetwork() keeps answering
    // true.
    return guarded([&] { m_network->releaseParameters(); });
}

UnshaderStatus CudnnUnshader::run(const cv::Mat& input, cv::Mat& prediction, cv::Mat& gradientX,
                                  cv::Mat& gradientY)
{
    // The outputs must already have the input's size and type because the tiles are written
    // through views into them, and a view cannot allocate its parent.
    const bool fits = input.type() == CV_32FC3 && !input.empty();
    for (const cv::Mat* output : {&prediction, &gradientX, &gradientY}) {
        if (!fits || output->type() != CV_32FC3 || output->rows != input.rows || output->cols != input.cols) {
            return UnshaderStatus(computeErrorInvalidValue);
        }
    }
    if (!m_network || !isReserved()) {
        return UnshaderStatus(computeErrorInvalidValue);
    }
    return guarded([&] { runTiles(input, prediction, gradientX, gradientY); });
}

void CudnnUnshader::setOutputHook(OutputHook hook)
{
    m_outputHook = std::move(hook);
}

void CudnnUnshader::runTiles(const cv::Mat& input, cv::Mat& prediction, cv::Mat& gradientX, cv::Mat& gradientY)
{
    // Integer division drops the incomplete right and bottom margins: an image 1300 wide and 1000
    // high gives 2 columns and 1 row. If either side is below 512 there are no tiles, so the loop,
    // with its division by tileColumns, is not entered.
    const int tileRows = input.rows / tileSize;
    const int tileColumns = input.cols / tileSize;
    const int tiles = tileRows * tileColumns;
    const int batchCount = m_batchDimension.n;
    const dimension tile{1, 3, tileSize, tileSize};
    const std::int64_t tileElements = tile.count();
    cv::Mat tileIn(tileSize, tileSize, CV_32FC3);
    for (int t = 0; t < tiles; ++t) {
        const int slot = t % batchCount;
        const cv::Rect region(tileSize * (t % tileColumns), tileSize * (t / tileColumns), tileSize, tileSize);
        // The rows of a region lie a whole image row apart, while copyTensor gets a single pointer
        // for the tile; the copy packs the rows together.
        input(region).copyTo(tileIn);
        copyTensor(tileIn.ptr<float>(), false, m_staging.get() + slot * tileElements, true, tile, m_stream);
        // A batch runs when its last slot is filled or the tiles run out. With 6 tiles and a batch
        // of 4, tile 3 triggers processBatch(4, 0) and tile 5, in slot 1, triggers processBatch(2,
        // 4).
        if (slot != batchCount - 1 && t != tiles - 1) {
            continue;
        }
        processBatch(slot + 1, t - slot);
        for (int j = 0; j <= slot; ++j) {
            const int u = t - slot + j;
            convertType(m_batchC.get() + j * tileElements, m_image.get(), tile, m_stream);
            copyTensor(m_image.get(), true, m_download.get(), false, tile, m_stream);
            // m_download is read by the host just below and reused for the next tile, so the
            // queued copy must have finished first.
            throwIfFailed("Copy", UnshaderStatus(computeStreamSynchronize(m_stream)));
            const cv::Mat downloaded(tileSize, tileSize, CV_32FC3, m_download.get());
            const cv::Rect target(tileSize * (u % tileColumns), tileSize * (u / tileColumns), tileSize, tileSize);
            cv::Mat predicted = prediction(target);
            // The view already has the right size and type, so copyTo writes into prediction
            // instead of allocating new memory.
            downloaded.copyTo(predicted);
            cv::Mat tileX = gradientX(target);
            cv::Mat tileY = gradientY(target);
            tileDifferences(predicted, tileX, tileY);
        }
    }
}

void CudnnUnshader::processBatch(int filledSlots, int firstTile)
{
    const dimension& batch = m_batchDimension;
    const std::int64_t tileElements = batch.perImageCount();
    // A partial batch would otherwise carry earlier tiles (or never-written
    // memory) through the network; zeros keep every pass deterministic.
    std::fill(m_staging.get() + filledSlots * tileElements, m_staging.get() + batch.count(), 0.0f);
    convertType(m_staging.get(), m_batchA.get(), batch, m_stream);
    nhwcToNchw(m_batchA.get(), m_batchC.get(), batch, m_stream);
    srgbToLinear(m_batchC.get(), m_batchA.get(), batch, m_stream);
    // The network receives m_batchA as a writable buffer, so the linear input is set aside here
    // for processOutput, which needs it after the pass.
    copyTensor(m_batchA.get(), true, m_linearInput.get(), true, batch, m_stream);
    std::array<float*, Network<float>::skipCount> skips{};
    for (std::size_t i = 0; i < skips.size(); ++i) {
        skips[i] = m_skips[i].get();
    }
    m_network->forward(m_workspace.get(), m_workspaceBytes, m_batchA.get(), m_batchC.get(), skips);
    if (m_outputHook) {
        m_outputHook(m_batchC.get(), batch, firstTile);
    }
    processOutput(m_linearInput.get(), m_batchC.get(), batch, m_stream);
    linearToSrgb(m_batchC.get(), m_batchA.get(), batch, m_stream);
    // Leaves the interleaved sRGB result in m_batchC, where runTiles picks up the filled slots one
    // by one.
    nchwToNhwc(m_batchA.get(), m_batchC.get(), batch, m_stream);
}
