/*
 * Runs an image through the inference context and turns the prediction and its two gradient maps
 * into the finished picture. The constructor creates the context, and the network, weight and
 * memory calls hand its status back unchanged. UnshaderFilter builds the network and loads the
 * weights once per pipeline, then reserves memory, runs and frees memory for each image.
 */
#include "pipeline/unshader_pipeline.h"

#include "poisson/Poisson.h"

#include <utility>

#include <opencv2/core.hpp>
#include <opencv2/core/ocl.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>

UnshaderPipeline::UnshaderPipeline(std::int32_t batchCount)
{
    cv::ocl::setUseOpenCL(false);
    m_unshader = std::make_unique<CudnnUnshader>(batchCount);
}

UnshaderPipeline::~UnshaderPipeline() = default;

UnshaderStatus UnshaderPipeline::buildNetwork(const std::string& weightsPath)
{
    return m_unshader->buildNetwork(weightsPath);
}

UnshaderStatus UnshaderPipeline::loadWeights()
{
    return m_unshader->loadWeights();
}

UnshaderStatus UnshaderPipeline::reserveMemory()
{
    return m_unshader->reserveMemory();
}

UnshaderStatus UnshaderPipeline::freeMemory()
{
    return m_unshader->freeMemory();
}

UnshaderStatus UnshaderPipeline::run(const cv::Mat& input, cv::Mat& output)
{
    const int tile = CudnnUnshader::tileSize;
    // The empty test is needed because 0 % tile is 0. With tiles of 512, a 1024 x 512 image
    // passes, while a width of 1000 leaves 488 and is refused.
    if (input.type() != CV_32FC3 || input.empty() || input.rows % tile != 0 || input.cols % tile != 0) {
        return UnshaderStatus(computeErrorInvalidValue);
    }
    const int height = input.rows;
    const int width = input.cols;
    cv::Mat prediction(height, width, CV_32FC3);
    cv::Mat gradientX(height, width, CV_32FC3);
    cv::Mat gradientY(height, width, CV_32FC3);
    UnshaderStatus status = m_unshader->run(input, prediction, gradientX, gradientY);
    if (!status.isOk()) {
        return status;
    }
    // The prediction is both an argument and the place the result is read from afterwards.
    reconstructImage(prediction, gradientX, gradientY, height, width, 3);
    // The two thresholds clamp in turn: -0.2 becomes 0, 1.3 becomes 1 and 0.4 passes both
    // unchanged.
    cv::threshold(prediction, prediction, 0.0, 0.0, cv::THRESH_TOZERO);
    cv::threshold(prediction, prediction, 1.0, 1.0, cv::THRESH_TRUNC);
    output = prediction;
    return UnshaderStatus(UnshaderStatus::success);
}

void UnshaderPipeline::setOutputHook(CudnnUnshader::OutputHook hook)
{
    m_unshader->setOutputHook(std::move(hook));
}

std::string UnshaderPipeline::defaultModelFolder()
{
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored like an unset one, and the path is then built from HOME.
    if (dataHome != nullptr && dataHome[0] == '/') {
        return std::string(dataHome) + "/unshader";
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.local/share/unshader";
}
