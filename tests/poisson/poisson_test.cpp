/*
 * Rebuilds images from their gradients and border pixels, and checks each stage of that
 * calculation on its own. The whole path runs through reconstructImage for three channels, while
 * solvePoissonChannel is held against a sparse matrix solve of one channel. The stages below it
 * are divergenceTerms, which turns gradients into the right-hand side, and solveDirichlet, which
 * solves the grid in place. One convention ties them together: gradients are forward differences
 * and the divergence is made of backward differences, so together they form the five-point
 * Laplacian.
 */
#include "poisson/Poisson.h"

#include <Eigen/Sparse>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

// A smooth image with some noise, so that the gradients vary everywhere.
cv::Mat smoothImage(int rows, int columns, int channels, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    cv::Mat image(rows, columns, CV_32FC(channels));
    for (int y = 0; y < rows; ++y) {
        float* row = image.ptr<float>(y);
        for (int x = 0; x < columns; ++x) {
            for (int c = 0; c < channels; ++c) {
                // The horizontal frequency grows with the channel number, so mixing up channels
                // changes the picture and cannot go unnoticed.
                row[x * channels + c] = 0.5f + 0.3f * std::sin(0.02f * x * (c + 1)) * std::cos(0.03f * y)
                    + noise(generator);
            }
        }
    }
    return image;
}

// Next pixel minus this pixel; the last column (row) is 0.
void forwardDifferences(const cv::Mat& image, cv::Mat& gx, cv::Mat& gy)
{
    // Channels are interleaved, so the same channel of the next pixel lies this many floats
    // further on.
    const int channels = image.channels();
    // Starting from zeros is what leaves the last column of gx and the last row of gy at 0, since
    // the loop skips them.
    gx = cv::Mat::zeros(image.size(), image.type());
    gy = cv::Mat::zeros(image.size(), image.type());
    for (int y = 0; y < image.rows; ++y) {
        for (int i = 0; i < image.cols * channels; ++i) {
            if (i + channels < image.cols * channels) {
                gx.ptr<float>(y)[i] = image.ptr<float>(y)[i + channels] - image.ptr<float>(y)[i];
            }
            if (y + 1 < image.rows) {
                gy.ptr<float>(y)[i] = image.ptr<float>(y + 1)[i] - image.ptr<float>(y)[i];
            }
        }
    }
}

double largestDifference(const cv::Mat& a, const cv::Mat& b)
{
    // The infinity norm is the largest absolute difference over all pixels and channels, so a
    // single bad pixel is enough to fail a test.
    return cv::norm(a, b, cv::NORM_INF);
}

} // namespace

TEST(Poisson, ExactForwardDifferencesGiveThePredictionBack)
{
    struct Case {
        int rows, columns;
    };
    // Single precision, then double precision for a side above 4096.
    for (const Case c : {Case{512, 512}, Case{1024, 1536}, Case{4608, 512}}) {
        const cv::Mat original = smoothImage(c.rows, c.columns, 3, unsigned(c.rows + c.columns));
        cv::Mat gx, gy;
        forwardDifferences(original, gx, gy);
        cv::Mat prediction = original.clone();
        // Only the border of the prediction may be taken from it.
        cv::Mat inside = prediction(cv::Rect(1, 1, c.columns - 2, c.rows - 2));
        // The rectangle shares its memory with prediction, so this overwrites all but a border one
        // pixel wide. The image itself stays between about 0.15 and 0.85, so a pixel left at 7
        // fails the check below.
        inside.setTo(cv::Scalar::all(7.0));
        // The result replaces the prediction in place.
        reconstructImage(prediction, gx, gy, c.rows, c.columns, 3);
        EXPECT_LT(largestDifference(prediction, original), 1e-4) << c.rows << " x " << c.columns;
    }
}

TEST(Poisson, ChoosesDoublePrecisionAboveFourThousandAndNinetySixPixelsASide)
{
    EXPECT_FALSE(reconstructsInDoublePrecision(512, 512));
    // The limit itself still counts as single precision.
    EXPECT_FALSE(reconstructsInDoublePrecision(4096, 4096));
    // One long side is enough, whichever it is.
    EXPECT_TRUE(reconstructsInDoublePrecision(4608, 512));
    EXPECT_TRUE(reconstructsInDoublePrecision(512, 4608));
}

TEST(Poisson, MatchesASparseSolveOfTheSameProblem)
{
    const int h = 64, w = 64;
    std::mt19937 generator(9);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    cv::Mat p(h, w, CV_32F), gx(h, w, CV_32F), gy(h, w, CV_32F);
    // Independent random fields are in general not the gradients of any image, so this tests the
    // solve for arbitrary input and not just for gradients that can be undone by summing.
    for (cv::Mat* m : {&p, &gx, &gy}) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                m->at<float>(y, x) = value(generator);
    }

    // −Δu = −div(g) inside with backward-difference divergence, u = p on the border.
    const int n = (h - 2) * (w - 2);
    // Numbers the inner pixels row by row: (1, 1) is 0, (1, 2) is 1 and (2, 1) is 62, as each
    // inner row has 62 pixels. Border pixels have no number and must not be passed in.
    auto index = [w](int y, int x) { return (y - 1) * (w - 2) + (x - 1); };
    std::vector<Eigen::Triplet<double>> entries;
    Eigen::VectorXd rhs(n);
    for (int y = 1; y < h - 1; ++y) {
        for (int x = 1; x < w - 1; ++x) {
            const int row = index(y, x);
            entries.emplace_back(row, row, 4.0);
            // The first operand is widened to double, which carries the whole sum to double before
            // any subtraction can lose digits.
            double b = -(double(gx.at<float>(y, x)) - gx.at<float>(y, x - 1) + gy.at<float>(y, x) - gy.at<float>(y - 1, x));
            const int ny[4] = {y - 1, y + 1, y, y};
            const int nx[4] = {x, x, x - 1, x + 1};
            for (int k = 0; k < 4; ++k) {
                // A border neighbour is known, so its term -p moves to the right-hand side as +p.
                // Only inner neighbours become matrix entries.
                if (ny[k] == 0 || ny[k] == h - 1 || nx[k] == 0 || nx[k] == w - 1) {
                    b += p.at<float>(ny[k], nx[k]);
                } else {
                    entries.emplace_back(row, index(ny[k], nx[k]), -1.0);
                }
            }
            rhs(row) = b;
        }
    }
    Eigen::SparseMatrix<double> a(n, n);
    a.setFromTriplets(entries.begin(), entries.end());
    // The matrix is symmetric and positive definite, so this factorisation applies, and being
    // direct it brings no iteration tolerance into the reference.
    Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> solver(a);
    ASSERT_EQ(solver.info(), Eigen::Success);
    const Eigen::VectorXd u = solver.solve(rhs);

    // The solver writes into its image, and p is still needed below for the expected border
    // values.
    cv::Mat solved = p.clone();
    cv::Mat gxCopy = gx.clone(), gyCopy = gy.clone();
    solvePoissonChannel(solved, gxCopy, gyCopy, h, w);
    double worst = 0.0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool border = y == 0 || x == 0 || y == h - 1 || x == w - 1;
            // Border pixels must keep their given value, so they are compared with p and not with
            // the solution.
            const double expected = border ? p.at<float>(y, x) : u(index(y, x));
            worst = std::max(worst, std::abs(solved.at<float>(y, x) - expected));
        }
    }
    EXPECT_LT(worst, 1e-4);
    EXPECT_GT(u.cwiseAbs().maxCoeff(), 1.0); // the problem is not trivially small
}

TEST(Poisson, DivergenceTermsAreBackwardDifferences)
{
    cv::Mat gx = (cv::Mat_<float>(2, 3) << 1, 4, 9, 2, 3, 5);
    cv::Mat gy = gx.clone();
    divergenceTerms(gx, gy);
    // The first column has no left neighbour, and the value to its right stands in: 1 - 4 = -3.
    // The others are plain, 4 - 1 = 3 and 9 - 4 = 5. The rows of expectedY follow the same rule,
    // so the first row gives 1 - 2 = -1.
    const cv::Mat expectedX = (cv::Mat_<float>(2, 3) << -3, 3, 5, -1, 1, 2);
    const cv::Mat expectedY = (cv::Mat_<float>(2, 3) << -1, 1, 4, 1, -1, -4);
    EXPECT_EQ(cv::norm(gx, expectedX, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(gy, expectedY, cv::NORM_INF), 0.0);
}

TEST(Poisson, TheDirichletSolveInPlaceInvertsTheFivePointLaplacian)
{
    // Grids padded beyond their rows: the padding is never touched.
    struct Case {
        // The stride counts elements, not bytes, and may exceed the width. The 3 x 3 case has a
        // single unknown, the smallest grid with an inside.
        int height, width, stride;
    };
    for (const Case& c : {Case{3, 3, 3}, Case{5, 9, 12}, Case{64, 33, 40}, Case{3, 40, 41}}) {
        std::mt19937 generator(unsigned(c.height * 100 + c.width));
        std::uniform_real_distribution<double> value(-1.0, 1.0);
        std::vector<double> expected(std::size_t(c.height) * std::size_t(c.stride), 7.0);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                expected[std::size_t(y * c.stride + x)] = value(generator);
        std::vector<double> grid = expected;
        const auto u = [&](int y, int x) { return expected[std::size_t(y * c.stride + x)]; };
        // Builds the input that solveDirichlet takes: border cells keep the known values, inner
        // cells hold the negated Laplacian. The solve must turn the inner cells back into u.
        for (int y = 1; y < c.height - 1; ++y)
            for (int x = 1; x < c.width - 1; ++x)
                grid[std::size_t(y * c.stride + x)] =
                    4.0 * u(y, x) - u(y - 1, x) - u(y + 1, x) - u(y, x - 1) - u(y, x + 1);
        Tev::Poisson::solveDirichlet(grid.data(), c.height, c.width, c.stride);
        double worst = 0.0;
        // Runs over the whole buffer including the padding, where both vectors hold 7, so a write
        // beyond a row shows up as well.
        for (std::size_t i = 0; i < grid.size(); ++i)
            worst = std::max(worst, std::fabs(grid[i] - expected[i]));
        EXPECT_LT(worst, 1e-9) << c.height << "x" << c.width;
    }
}

TEST(Poisson, TheSinglePrecisionSolveAgreesAndGridsWithoutInsideStay)
{
    // u = x² + y² has −Δu = −4 everywhere inside.
    const int height = 20, width = 30;
    std::vector<float> grid(std::size_t(height * width));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool border = y == 0 || x == 0 || y == height - 1 || x == width - 1;
            // The second difference of x² is exactly 2 at each point, and likewise for y², so the
            // five-point formula has no discretisation error here and what remains is rounding.
            // The largest value is 29² + 19² = 1202, which the tolerance has to suit.
            grid[std::size_t(y * width + x)] = border ? float(x * x + y * y) : -4.0f;
        }
    Tev::Poisson::solveDirichlet(grid.data(), height, width, width);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ASSERT_NEAR(grid[std::size_t(y * width + x)], float(x * x + y * y), 2e-3f) << x << "," << y;

    // With only two rows or two columns each cell is a border cell, so there is nothing to solve
    // and the values must stay.
    std::vector<float> thin{1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
    const std::vector<float> before = thin;
    Tev::Poisson::solveDirichlet(thin.data(), 2, 3, 3);
    Tev::Poisson::solveDirichlet(thin.data(), 3, 2, 2);
    EXPECT_EQ(thin, before);
    std::vector<float> square(9, 1.0f);
    // A stride of 2 cannot hold rows of 3 cells and is refused with an exception.
    EXPECT_THROW(Tev::Poisson::solveDirichlet(square.data(), 3, 3, 2), std::invalid_argument);
}
