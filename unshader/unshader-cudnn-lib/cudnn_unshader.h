// The inference context of the de-lighting filter: the network handle and
// streams, the network itself and every buffer one computation needs, and the
// tiled forward pass that turns a photograph into its de-lit prediction and
// the prediction's gradient maps. Every operation reports its outcome as a
// status instead of throwing. Used by one thread at a time.
#pragma once

#include "unshader-cudnn-lib/network.h"

#include <opencv2/core/mat.hpp>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CudnnUnshader {
public:
    static constexpr int tileSize = 512;

    explicit CudnnUnshader(std::int32_t batchCount);
    ~CudnnUnshader();

    CudnnUnshader(const CudnnUnshader&) = delete;
    CudnnUnshader& operator=(const CudnnUnshader&) = delete;

    UnshaderStatus buildNetwork(std::string weightsPath);
    UnshaderStatus loadWeights();
    UnshaderStatus reserveMemory();
    // input: sRGB CV_32FC3; the three outputs: CV_32FC3 of the input's size,
    // allocated by the caller. Only whole 512 x 512 tiles are written.
    UnshaderStatus run(const cv::Mat& input, cv::Mat& prediction, cv::Mat& gradientX, cv::Mat& gradientY);
    UnshaderStatus freeMemory();
    UnshaderStatus releaseNetwork();

    // Sees the network's first output map of every batch (NCHW at the batch
    // dimension, linear, before the input is added back) and may change it;
    // firstTile is the number of the batch's slot 0 tile. For tests that
    // need predictions no set of weights gives, such as tiles that disagree.
    using OutputHook = std::function<void(float* output, const dimension& batch, int firstTile)>;
    void setOutputHook(OutputHook hook);

    const dimension& batchDimension() const { return m_batchDimension; }
    std::size_t extraStreamCount() const { return m_streams.size(); }
    bool hasNetwork() const { return m_network != nullptr; }
    bool isReserved() const { return m_batchA != nullptr; }

private:
    void runTiles(const cv::Mat& input, cv::Mat& prediction, cv::Mat& gradientX, cv::Mat& gradientY);
    void processBatch(int filledSlots, int firstTile);

    DnnHandle m_handle = nullptr;
    ComputeStream m_stream = nullptr;
    std::vector<ComputeStream> m_streams;
    std::unique_ptr<Network<float>> m_network;
    dimension m_batchDimension;
    std::size_t m_workspaceBytes = 0;
    OutputHook m_outputHook;

    DeviceArray<std::uint8_t> m_workspace;
    DeviceArray<float> m_batchA;
    DeviceArray<float> m_linearInput;
    DeviceArray<float> m_staging;
    DeviceArray<float> m_batchC;
    DeviceArray<float> m_image;
    PinnedArray<float> m_download;
    std::array<DeviceArray<float>, Network<float>::skipCount> m_skips;
};
