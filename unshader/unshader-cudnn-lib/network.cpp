#include "unshader-cudnn-lib/network.h"

#include "unshader-cudnn-lib/block.h"
#include "unshader-cudnn-lib/convolution.h"
#include "unshader-cudnn-lib/kernels.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <iostream>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

UnshaderStatus weightsFileStatus(const std::string& text)
{
    UnshaderStatus status(UnshaderStatus::weightsFileMissing);
    status.text = text;
    return status;
}

} // namespace

// Closes the weights file on every way out of the load.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

template <typename T>
void readWeights(std::string path, std::uint64_t count, T* destination, float* staging, float* host,
                 ComputeStream stream)
{
    // Non-blocking, so a FIFO at the path cannot hang the load; only a
    // regular file has a size that means anything.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        std::cerr << "Error! Couldn't find the file: " << path << std::endl;
        throw weightsFileStatus("Couldn't find the weights file: " + path);
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        throw weightsFileStatus("The weights file " + path + " is not a regular file");
    }
    // The file carries no header to tell a wrong file from the right one: a
    // short file would silently load as zeros, a long one as truncated, so
    // only the exact size of the network's parameters is accepted.
    const auto expectedBytes = count * sizeof(float);
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (info.st_size < 0 || size != expectedBytes) {
        throw weightsFileStatus("The weights file " + path + " holds " + std::to_string(size) + " bytes instead of "
                                + std::to_string(expectedBytes));
    }
    auto* bytes = reinterpret_cast<char*>(host);
    std::uint64_t done = 0;
    while (done < expectedBytes) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(expectedBytes - done, 1u << 30));
        const ssize_t read = ::pread(file.get(), bytes + done, chunk, static_cast<off_t>(done));
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read <= 0) {
            throw weightsFileStatus("Couldn't read the weights file: " + path);
        }
        done += static_cast<std::uint64_t>(read);
    }
    // A NaN or an infinity spreads through every layer into a black result.
    const float* end = host + count;
    const float* bad = std::find_if(static_cast<const float*>(host), end, [](float value) { return !std::isfinite(value); });
    if (bad != end) {
        throw weightsFileStatus("The weights file " + path + " holds a value that is not a finite number at index "
                                + std::to_string(bad - host));
    }
    copyBytes(host, false, staging, true, expectedBytes, stream);
    // The conversion covers the whole count in one launch shape.
    const dimension all{1, 1, 1, static_cast<std::int32_t>(count)};
    convertType(staging, destination, all, stream);
    computeStreamSynchronize(stream);
}

template <typename T>
Network<T>::Network(DnnHandle handle, ComputeStream stream, const std::vector<ComputeStream>& streams,
                    std::string weightsPath, const dimension& input)
    : m_handle(handle)
    , m_stream(stream)
    , m_streams(streams)
    , m_weightsPath(std::move(weightsPath))
{
    std::array<std::int32_t, 6> widths{};
    widths[0] = 64;
    for (std::size_t i = 1; i < widths.size(); ++i) {
        widths[i] = 2 * widths[i - 1];
    }
    const auto w = [&](int i) { return widths[static_cast<std::size_t>(i)]; };
    const dimension noShape{};
    dimension current = input;
    for (int i = 0; i < blockCount; ++i) {
        std::unique_ptr<Layer<T>> block;
        if (i == 0) {
            block = std::make_unique<ConvBlock<T>>(handle, stream, streams, current, noShape, dimension{64, 3, 5, 5},
                                                   dimension{64, 64, 3, 3}, true, false, skipProducer,
                                                   m_skipShapes[0]);
        } else if (i <= 4) {
            block = std::make_unique<ConvBlock<T>>(handle, stream, streams, current, noShape,
                                                   dimension{w(i), w(i - 1), 3, 3}, dimension{w(i), w(i), 3, 3}, true,
                                                   false, skipProducer, m_skipShapes[static_cast<std::size_t>(i)]);
        } else if (i == 5) {
            block = std::make_unique<ConvBlock<T>>(handle, stream, streams, current, noShape,
                                                   dimension{w(5), w(4), 3, 3}, dimension{w(5), w(5), 3, 3}, false,
                                                   false, skipNone, m_skipShapes[5]);
        } else if (i <= 10) {
            const int j = 11 - i;
            block = std::make_unique<ConvBlock<T>>(
                handle, stream, streams, current, dimension{w(j - 1), w(j), 2, 2}, dimension{w(j - 1), w(j), 3, 3},
                dimension{w(j - 1), w(j - 1), 3, 3}, false, true, skipConsumer,
                m_skipShapes[static_cast<std::size_t>(10 - i)]);
        } else {
            block = std::make_unique<Convolution<T>>(handle, stream, current, dimension{3, 64, 1, 1}, padSame, true,
                                                     skipNone, noShape);
        }
        if (i <= 10) {
            current = block->shape(Layer<T>::outputShape);
        }
        m_blocks[static_cast<std::size_t>(i)] = std::move(block);
    }
    m_outputShape = m_blocks.back()->shape(Layer<T>::outputShape);
}

template <typename T>
std::uint64_t Network<T>::parameterCount() const
{
    std::uint64_t total = 0;
    for (const auto& block : m_blocks) {
        total += block->parameterCount();
    }
    return total;
}

template <typename T>
void Network<T>::allocateParameters()
{
    for (const auto& block : m_blocks) {
        block->allocateParameters();
    }
}

template <typename T>
void Network<T>::loadWeights()
{
    const std::uint64_t total = parameterCount();
    std::vector<float> host(total, 0.0f);
    DeviceArray<float> staging(allocateDeviceArray<float>(total));
    DeviceArray<T> weights(allocateDeviceArray<T>(total));
    readWeights(m_weightsPath, total, weights.get(), staging.get(), host.data(), m_stream);
    std::uint64_t offset = 0;
    for (const auto& block : m_blocks) {
        block->loadParameters(weights.get(), offset);
        offset += block->parameterCount();
    }
    computeStreamSynchronize(m_stream);
}

template <typename T>
void Network<T>::releaseParameters()
{
    for (const auto& block : m_blocks) {
        block->releaseParameters();
    }
}

template <typename T>
void Network<T>::queryRequirements(std::size_t& workspaceBytes, dimension& largestShape)
{
    workspaceBytes = 0;
    largestShape = dimension{};
    for (const auto& block : m_blocks) {
        includeRequirements(*block, workspaceBytes, largestShape);
    }
}

template <typename T>
void Network<T>::forward(void* workspace, std::size_t workspaceBytes, T* x, T* y,
                         const std::array<T*, skipCount>& skips)
{
    for (int i = 0; i <= 10; ++i) {
        T* skip = skips[static_cast<std::size_t>(i <= 5 ? i : 10 - i)];
        m_blocks[static_cast<std::size_t>(i)]->forward(workspace, workspaceBytes, x, y, skip);
        std::swap(x, y);
    }
    T* cursor = y;
    for (int i = 11; i < blockCount; ++i) {
        Layer<T>& head = *m_blocks[static_cast<std::size_t>(i)];
        // Each head reads block 10's output, so x must not be swapped away.
        T* in = x;
        T* out = cursor;
        head.forward(workspace, workspaceBytes, in, out, nullptr);
        cursor += head.shape(Layer<T>::outputShape).count();
    }
}

template void readWeights<float>(std::string, std::uint64_t, float*, float*, float*, ComputeStream);
template class Network<float>;
