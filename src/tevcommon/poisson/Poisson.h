// The Poisson equation with the five-point Laplacian on unit steps and
// Dirichlet values on the border, solved with the sine transform: on a grid in
// place, and for rebuilding an image channel from its gradients (their
// divergence on the right-hand side, the channel's own border as boundary
// values). Each call works on its own buffers only, so several grids may be
// solved on separate threads.
#pragma once

#include <opencv2/core/mat.hpp>

#include <cstddef>

namespace Tev::Poisson {

// The Dirichlet problem −Δu = f (five-point Laplacian, unit steps) on a grid
// of `height` rows of `width` values, `rowStride` values apart: on entry the
// border holds the boundary values and the inside holds f; on return the
// inside holds u and the border is unchanged. Works in place, with no second
// buffer of the grid's size. A grid without inside (fewer than three rows or
// columns) is left as it is. Throws std::invalid_argument for a stride
// shorter than a row.
void solveDirichlet(float* grid, int height, int width, std::ptrdiff_t rowStride);
void solveDirichlet(double* grid, int height, int width, std::ptrdiff_t rowStride);

} // namespace Tev::Poisson

// gx(x, y) becomes gx(x, y) − gx(x − 1, y) and gy(x, y) becomes gy(x, y) − gy(x, y − 1),
// in place; the first column (row) is a border of the problem and takes its
// neighbour as the missing value. Single-channel CV_32F or CV_64F.
void divergenceTerms(cv::Mat& gx, cv::Mat& gy);

// p: H × W single-channel CV_32F (single precision) or CV_64F (double
// precision); its border stays, its inside becomes the solution u of
// −Δu = −div(gx, gy). gx and gy, of p's size and type, are overwritten.
void solvePoissonChannel(cv::Mat& p, cv::Mat& gx, cv::Mat& gy, int height, int width);

// The side beyond which the reconstruction runs in double precision.
constexpr int singlePrecisionSideLimit = 4096;

bool reconstructsInDoublePrecision(int height, int width);

// P, Gx and Gy: H × W with `channels` float channels; each channel of P is
// rebuilt from the same channel of Gx and Gy, one thread per channel.
void reconstructImage(cv::Mat& prediction, const cv::Mat& gradientX, const cv::Mat& gradientY, int height,
                      int width, int channels);
