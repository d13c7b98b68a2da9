// The de-lighting filter's access to the inference library: it owns one
// inference context, passes the network calls on, and rebuilds the network's
// prediction from its gradient maps channel by channel before clamping it to
// [0, 1]. One pipeline serves one computation on one thread.
#pragma once

#include "unshader-cudnn-lib/cudnn_unshader.h"

#include <memory>
#include <string>

class UnshaderPipeline {
public:
    explicit UnshaderPipeline(std::int32_t batchCount);
    ~UnshaderPipeline();

    UnshaderPipeline(const UnshaderPipeline&) = delete;
    UnshaderPipeline& operator=(const UnshaderPipeline&) = delete;

    UnshaderStatus buildNetwork(const std::string& weightsPath);
    UnshaderStatus loadWeights();
    UnshaderStatus reserveMemory();
    UnshaderStatus freeMemory();
    // input: sRGB CV_32FC3 whose sides are multiples of 512. On success output
    // holds the de-lit image (CV_32FC3, values in [0, 1]); on failure it is untouched.
    UnshaderStatus run(const cv::Mat& input, cv::Mat& output);

    // Passed to the inference context (CudnnUnshader::setOutputHook).
    void setOutputHook(CudnnUnshader::OutputHook hook);

    // The per-user folder the weights are looked for in when the application does not ship them.
    static std::string defaultModelFolder();

private:
    std::unique_ptr<CudnnUnshader> m_unshader;
};
