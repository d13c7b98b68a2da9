/*
 * Solves the Poisson equation on a grid by moving the border values into the right-hand side,
 * applying a sine transform, dividing by the eigenvalues of the stencil and transforming again.
 * The image path first turns gradients into a divergence, writes its negative into the inside of
 * the channel and then runs the same grid solver. reconstructImage() splits an image into
 * channels, solves each on its own thread and merges them once all have finished. The threads
 * share no pixel data, but they do share FFTW's planner, so making and destroying plans goes
 * through one mutex.
 */
#include "poisson/Poisson.h"

#include <fftw3.h>
#include <opencv2/core.hpp>

#include <cmath>
#include <cstddef>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// FFTW's planner is not thread-safe; only the execution of a plan is.
std::mutex& plannerMutex()
{
    // A function-local static is initialised on first use, and the language makes that safe when
    // several threads arrive at once.
    static std::mutex mutex;
    return mutex;
}

template <typename Real>
struct SineTransform;

// The two-dimensional sine transform (DST-I on both axes) of the inside of a
// grid, in place: `rows` × `columns` values, `rowStride` values apart.
template <typename Real>
struct SineTransform;

// FFTW has separate function names and plan types for each precision, hence one specialisation per
// type; a change to one belongs in the other as well.
template <>
struct SineTransform<float> {
    SineTransform(int rows, int columns, std::ptrdiff_t rowStride, float* data)
    {
        // Each entry is length, input stride, output stride. Rows may therefore carry padding, but
        // the strides are ints, which is why solveInPlace() checks the range of rowStride first.
        const fftw_iodim dims[2] = {{rows, int(rowStride), int(rowStride)}, {columns, 1, 1}};
        const fftw_r2r_kind kinds[2] = {FFTW_RODFT00, FFTW_RODFT00};
        std::lock_guard<std::mutex> lock(plannerMutex());
        // The grid already holds the right-hand side at this point. FFTW_ESTIMATE plans without
        // touching the array, whereas a measuring flag would overwrite it.
        m_plan = fftwf_plan_guru_r2r(2, dims, 0, nullptr, data, data, kinds, FFTW_ESTIMATE);
    }
    ~SineTransform()
    {
        // Destroying a plan also changes the planner's shared state, so it needs the same lock as
        // creating one.
        std::lock_guard<std::mutex> lock(plannerMutex());
        if (m_plan)
            fftwf_destroy_plan(m_plan);
    }
    // The object owns its plan; a copy would destroy it a second time.
    SineTransform(const SineTransform&) = delete;
    SineTransform& operator=(const SineTransform&) = delete;
    bool isValid() const { return m_plan != nullptr; }
    // Needs a valid plan, and works on the array given to the constructor. It takes no lock, so
    // channels can be transformed in parallel.
    void execute() const { fftwf_execute(m_plan); }

private:
    fftwf_plan m_plan;
};

template <>
struct SineTransform<double> {
    SineTransform(int rows, int columns, std::ptrdiff_t rowStride, double* data)
    {
        const fftw_iodim dims[2] = {{rows, int(rowStride), int(rowStride)}, {columns, 1, 1}};
        const fftw_r2r_kind kinds[2] = {FFTW_RODFT00, FFTW_RODFT00};
        std::lock_guard<std::mutex> lock(plannerMutex());
        m_plan = fftw_plan_guru_r2r(2, dims, 0, nullptr, data, data, kinds, FFTW_ESTIMATE);
    }
    ~SineTransform()
    {
        std::lock_guard<std::mutex> lock(plannerMutex());
        if (m_plan)
            fftw_destroy_plan(m_plan);
    }
    SineTransform(const SineTransform&) = delete;
    SineTransform& operator=(const SineTransform&) = delete;
    bool isValid() const { return m_plan != nullptr; }
    void execute() const { fftw_execute(m_plan); }

private:
    fftw_plan m_plan;
};

template <typename Real>
void solveInPlace(Real* grid, int height, int width, std::ptrdiff_t rowStride)
{
    const int rows = height - 2;
    const int columns = width - 2;
    if (rows <= 0 || columns <= 0) {
        return; // every pixel is a border pixel: the solution is the border itself
    }
    if (rowStride < width || rowStride > std::ptrdiff_t(std::numeric_limits<int>::max())) {
        throw std::invalid_argument("solveDirichlet(): row stride out of range");
    }
    const auto at = [grid, rowStride](int y, int x) -> Real& { return grid[std::ptrdiff_t(y) * rowStride + x]; };
    // The known border values of the four-neighbour stencil move over to the
    // right-hand side of the inside nodes next to them.
    for (int y = 1; y <= rows; ++y) {
        // With one inside column, both lines add to the same node, as they should. Corner values
        // of the grid are never read, since the stencil does not reach them.
        at(y, 1) += at(y, 0);
        at(y, width - 2) += at(y, width - 1);
    }
    for (int x = 1; x <= columns; ++x) {
        at(1, x) += at(0, x);
        at(height - 2, x) += at(height - 1, x);
    }
    Real* inside = grid + rowStride + 1;
    const SineTransform<Real> transform(rows, columns, rowStride, inside);
    if (!transform.isValid()) {
        throw std::runtime_error("solveDirichlet(): no sine transform for this grid");
    }
    transform.execute();
    // The sine modes diagonalise the stencil; the transform applied twice
    // scales by 4·(rows + 1)·(columns + 1).
    const double pi = std::acos(-1.0);
    std::vector<double> columnEigen(static_cast<std::size_t>(columns));
    for (int j = 0; j < columns; ++j) {
        // The modes count from 1, so each eigenvalue lies strictly between 0 and 4 and the
        // division below never meets a zero.
        columnEigen[std::size_t(j)] = 2.0 - 2.0 * std::cos(pi * (j + 1) / (columns + 1));
    }
    // The double literals keep the product from overflowing int on large grids.
    const double norm = 4.0 * (rows + 1.0) * (columns + 1.0);
    for (int i = 0; i < rows; ++i) {
        const double rowEigen = 2.0 - 2.0 * std::cos(pi * (i + 1) / (rows + 1));
        Real* row = inside + std::ptrdiff_t(i) * rowStride;
        for (int j = 0; j < columns; ++j) {
            // Example on a 3 x 3 grid with f = 0 and a border of 1: the inside node becomes 4, the
            // transform makes it 16, dividing by (2 + 2)·16 gives 0.25, and the second transform
            // returns 1, the mean of its neighbours.
            row[j] = static_cast<Real>(row[j] / ((rowEigen + columnEigen[std::size_t(j)]) * norm));
        }
    }
    transform.execute();
}

template <typename Real>
void differenceInPlace(cv::Mat& g, bool alongX)
{
    if (alongX) {
        for (int y = 0; y < g.rows; ++y) {
            Real* row = g.ptr<Real>(y);
            // Must be taken before the loop, which overwrites row[1]. The row 3, 5, 9 becomes −2,
            // 2, 4; a single column becomes 0.
            const Real first = g.cols > 1 ? row[0] - row[1] : Real(0);
            // Runs from right to left so that row[x - 1] still holds its original value when it is
            // subtracted.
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
    // The new first row is kept aside and written last, because row 1 still needs the original row
    // 0; the loop goes bottom-up for the same reason.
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
    // Returns before the gradients are touched, so a grid without inside leaves all three matrices
    // as they were.
    if (height - 2 <= 0 || width - 2 <= 0) {
        return;
    }
    divergenceTerms(gx, gy);
    // Right-hand side −div on the inside nodes; the border stays.
    for (int y = 1; y < height - 1; ++y) {
        const Real* gxRow = gx.ptr<Real>(y);
        const Real* gyRow = gy.ptr<Real>(y);
        Real* pRow = p.ptr<Real>(y);
        for (int x = 1; x < width - 1; ++x) {
            pRow[x] = -gxRow[x] - gyRow[x];
        }
    }
    // step1() is the row stride in values, not bytes, so a matrix with padded rows works too.
    solveInPlace<Real>(p.ptr<Real>(0), height, width, std::ptrdiff_t(p.step1()));
}

} // namespace

namespace Tev::Poisson {

void solveDirichlet(float* grid, int height, int width, std::ptrdiff_t rowStride)
{
    solveInPlace<float>(grid, height, width, rowStride);
}

void solveDirichlet(double* grid, int height, int width, std::ptrdiff_t rowStride)
{
    solveInPlace<double>(grid, height, width, rowStride);
}

} // namespace Tev::Poisson

void divergenceTerms(cv::Mat& gx, cv::Mat& gy)
{
    // Fails with a cv::Exception before either matrix is changed. The template argument below must
    // match the element type, as ptr<Real>() reinterprets the memory.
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
    // The limit itself still runs in single precision: a side of 4096 does, 4097 does not.
    return height > singlePrecisionSideLimit || width > singlePrecisionSideLimit;
}

void reconstructImage(cv::Mat& prediction, const cv::Mat& gradientX, const cv::Mat& gradientY, int height,
                      int width, int channels)
{
    // cv::split() copies the channels into planes of their own, so the solver can overwrite the
    // gradient planes while the caller's gradients stay intact.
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
    // One slot per channel, sized before the threads start, so each thread writes its own element
    // without a lock.
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(channels));
    std::vector<std::thread> threads;
    for (int c = 0; c < channels; ++c) {
        const auto i = std::size_t(c);
        // The index is captured by value because c goes on changing while the thread runs.
        threads.emplace_back([&, i] {
            // An escaping exception would end the process; it is handed to the caller instead.
            try {
                solvePoissonChannel(p[i], gx[i], gy[i], height, width);
            } catch (...) {
                failures[i] = std::current_exception();
            }
        });
    }
    // All threads are joined before anything is rethrown: destroying a joinable std::thread ends
    // the process, and the threads refer to local variables here.
    for (std::thread& thread : threads) {
        thread.join();
    }
    // If several channels failed, the lowest one is reported. The merge is then not reached and
    // `prediction` keeps its old content.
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
