#include "poisson/Poisson.h"

#include <fftw3.h>
#include <opencv2/core.hpp>

#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// FFTW's planner is not thread-safe; only the execution of a plan is.
std::mutex& plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

template <typename Real>
struct SineTransform;

template <>
struct SineTransform<float> {
    static float* allocate(std::size_t count) { return static_cast<float*>(fftwf_malloc(count * sizeof(float))); }
    static void release(float* data) { fftwf_free(data); }

    SineTransform(int rows, int columns, float* data)
    {
        std::lock_guard<std::mutex> lock(plannerMutex());
        m_plan = fftwf_plan_r2r_2d(rows, columns, data, data, FFTW_RODFT00, FFTW_RODFT00, FFTW_ESTIMATE);
    }
    ~SineTransform()
    {
        std::lock_guard<std::mutex> lock(plannerMutex());
        fftwf_destroy_plan(m_plan);
    }
    SineTransform(const SineTransform&) = delete;
    SineTransform& operator=(const SineTransform&) = delete;
    void execute() const { fftwf_execute(m_plan); }

private:
    fftwf_plan m_plan;
};

template <>
struct SineTransform<double> {
    static double* allocate(std::size_t count) { return static_cast<double*>(fftw_malloc(count * sizeof(double))); }
    static void release(double* data) { fftw_free(data); }

    SineTransform(int rows, int columns, double* data)
    {
        std::lock_guard<std::mutex> lock(plannerMutex());
        m_plan = fftw_plan_r2r_2d(rows, columns, data, data, FFTW_RODFT00, FFTW_RODFT00, FFTW_ESTIMATE);
    }
    ~SineTransform()
    {
        std::lock_guard<std::mutex> lock(plannerMutex());
        fftw_destroy_plan(m_plan);
    }
    SineTransform(const SineTransform&) = delete;
    SineTransform& operator=(const SineTransform&) = delete;
    void execute() const { fftw_execute(m_plan); }

private:
    fftw_plan m_plan;
};

template <typename Real>
void differenceInPlace(cv::Mat& g, bool alongX)
{
    if (alongX) {
        for (int y = 0; y < g.rows; ++y) {
            Real* row = g.ptr<Real>(y);
            const Real first = g.cols > 1 ? row[0] - row[1] : Real(0);
            for (int x = g.cols - 1; x > 0; --x) {
                row[x] -= row[x - 1];
            }
            row[0] = first;
        }
        return;
    }
    if (g.rows < 2) {
        g.setTo(0);
        return;
    }
    std::vector<Real> first(static_cast<std::size_t>(g.cols));
    for (int x = 0; x < g.cols; ++x) {
        first[static_cast<std::size_t>(x)] = g.at<Real>(0, x) - g.at<Real>(1, x);
    }
    for (int y = g.rows - 1; y > 0; --y) {
        Real* row = g.ptr<Real>(y);
        const Real* above = g.ptr<Real>(y - 1);
        for (int x = 0; x < g.cols; ++x) {
            row[x] -= above[x];
        }
    }
    std::copy(first.begin(), first.end(), g.ptr<Real>(0));
}

template <typename Real>
void solve(cv::Mat& p, cv::Mat& gx, cv::Mat& gy, int height, int width)
{
    const int rows = height - 2;
    const int columns = width - 2;
    if (rows <= 0 || columns <= 0) {
        return; // every pixel is a border pixel: the solution is the border itself
    }
    divergenceTerms(gx, gy);
    struct Release {
        void operator()(Real* data) const { SineTransform<Real>::release(data); }
    };
    const std::size_t count = std::size_t(rows) * std::size_t(columns);
    std::unique_ptr<Real[], Release> b(SineTransform<Real>::allocate(count));
    if (!b) {
        throw std::bad_alloc();
    }
    // Right-hand side −div on the inside nodes, with the known border values
    // of the four-neighbour stencil moved over to it.
    for (int i = 0; i < rows; ++i) {
        const int y = i + 1;
        const Real* gxRow = gx.ptr<Real>(y);
        const Real* gyRow = gy.ptr<Real>(y);
        const Real* pRow = p.ptr<Real>(y);
        Real* bRow = b.get() + std::size_t(i) * std::size_t(columns);
        for (int j = 0; j < columns; ++j) {
            const int x = j + 1;
            Real value = -gxRow[x] - gyRow[x];
            if (x == 1) {
                value += pRow[0];
            }
            if (x == width - 2) {
                value += pRow[width - 1];
            }
            if (y == 1) {
                value += p.ptr<Real>(0)[x];
            }
            if (y == height - 2) {
                value += p.ptr<Real>(height - 1)[x];
            }
            bRow[j] = value;
        }
    }
    const SineTransform<Real> transform(rows, columns, b.get());
    transform.execute();
    // The sine modes diagonalise the stencil; the transform applied twice
    // scales by 4·(rows + 1)·(columns + 1).
    const double pi = std::acos(-1.0);
    std::vector<double> columnEigen(static_cast<std::size_t>(columns));
    for (int j = 0; j < columns; ++j) {
        columnEigen[std::size_t(j)] = 2.0 - 2.0 * std::cos(pi * (j + 1) / (columns + 1));
    }
    const double norm = 4.0 * (rows + 1.0) * (columns + 1.0);
    for (int i = 0; i < rows; ++i) {
        const double rowEigen = 2.0 - 2.0 * std::cos(pi * (i + 1) / (rows + 1));
        Real* bRow = b.get() + std::size_t(i) * std::size_t(columns);
        for (int j = 0; j < columns; ++j) {
            bRow[j] = static_cast<Real>(bRow[j] / ((rowEigen + columnEigen[std::size_t(j)]) * norm));
        }
    }
    transform.execute();
    for (int i = 0; i < rows; ++i) {
        const Real* bRow = b.get() + std::size_t(i) * std::size_t(columns);
        std::copy(bRow, bRow + columns, p.ptr<Real>(i + 1) + 1);
    }
}

} // namespace

void divergenceTerms(cv::Mat& gx, cv::Mat& gy)
{
    CV_Assert(gx.type() == gy.type() && (gx.type() == CV_32FC1 || gx.type() == CV_64FC1));
    if (gx.type() == CV_32FC1) {
        differenceInPlace<float>(gx, true);
        differenceInPlace<float>(gy, false);
    } else {
        differenceInPlace<double>(gx, true);
        differenceInPlace<double>(gy, false);
    }
}

void solvePoissonChannel(cv::Mat& p, cv::Mat& gx, cv::Mat& gy, int height, int width)
{
    CV_Assert(p.rows == height && p.cols == width && gx.size() == p.size() && gy.size() == p.size()
              && gx.type() == p.type() && gy.type() == p.type());
    CV_Assert(p.type() == CV_32FC1 || p.type() == CV_64FC1);
    if (p.type() == CV_32FC1) {
        solve<float>(p, gx, gy, height, width);
    } else {
        solve<double>(p, gx, gy, height, width);
    }
}

bool reconstructsInDoublePrecision(int height, int width)
{
    return height > singlePrecisionSideLimit || width > singlePrecisionSideLimit;
}

void reconstructImage(cv::Mat& prediction, const cv::Mat& gradientX, const cv::Mat& gradientY, int height,
                      int width, int channels)
{
    std::vector<cv::Mat> p, gx, gy;
    cv::split(prediction, p);
    cv::split(gradientX, gx);
    cv::split(gradientY, gy);
    CV_Assert(int(p.size()) == channels && gx.size() == p.size() && gy.size() == p.size());
    const bool useDouble = reconstructsInDoublePrecision(height, width);
    if (useDouble) {
        for (int c = 0; c < channels; ++c) {
            p[std::size_t(c)].convertTo(p[std::size_t(c)], CV_64F);
            gx[std::size_t(c)].convertTo(gx[std::size_t(c)], CV_64F);
            gy[std::size_t(c)].convertTo(gy[std::size_t(c)], CV_64F);
        }
    }
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(channels));
    std::vector<std::thread> threads;
    for (int c = 0; c < channels; ++c) {
        const auto i = std::size_t(c);
        threads.emplace_back([&, i] {
            // An escaping exception would end the process; it is handed to the caller instead.
            try {
                solvePoissonChannel(p[i], gx[i], gy[i], height, width);
            } catch (...) {
                failures[i] = std::current_exception();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    if (useDouble) {
        for (cv::Mat& channel : p) {
            channel.convertTo(channel, CV_32F);
        }
    }
    cv::merge(p, prediction);
}
