// The frame of a 2D transformation input: conversions between the frame and
// the graph input's matrix and offset, both plain and inverted, the edits the
// gizmo makes, and where the display matrix puts the frame on screen.
#include "viewer2d/QQTransformMatrix.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

using Tev::CrucGUI::QQTransformMatrix;

namespace {

constexpr float kEpsilon = 1e-4f;

void expectNear(const QVector3D& actual, const QVector3D& expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), kEpsilon);
    EXPECT_NEAR(actual.y(), expected.y(), kEpsilon);
    EXPECT_NEAR(actual.z(), expected.z(), kEpsilon);
}

void expectNear(const QVector4D& actual, const QVector4D& expected)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], kEpsilon) << "component " << i;
}

void expectNear(const QVector2D& actual, const QVector2D& expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), kEpsilon);
    EXPECT_NEAR(actual.y(), expected.y(), kEpsilon);
}

class TransformMatrix : public ::testing::Test {
protected:
    void SetUp() override
    {
        transform.setDisplayAreaSize(QVector2D(400.f, 300.f));
        transform.setTextureDisplaySize(QVector2D(200.f, 250.f));
        transform.setDisplayPan(QVector2D(12.f, -7.f));
    }
    QVector3D frameCentre() const { return transform.origin() + transform.uVector() / 2 + transform.vVector() / 2; }

    QQTransformMatrix transform;
};

TEST_F(TransformMatrix, TheIdentityInputPlacesTheFrameAboutTheCentreAndComesBack)
{
    QSignalSpy matrixChanged(&transform, &QQTransformMatrix::sorbexInputMatrixChanged);
    transform.setSorbexInputMatrixAndOffset(QVector4D(1, 0, 0, 1), QVector2D(0, 0));
    expectNear(transform.origin(), QVector3D(-0.5f, -0.5f, 0));
    expectNear(transform.uVector(), QVector3D(1, 0, 0));
    expectNear(transform.vVector(), QVector3D(0, 1, 0));
    // Placing the frame leaves the input's own values alone.
    EXPECT_EQ(matrixChanged.count(), 0);
    expectNear(transform.sorbexInputMatrix(), QVector4D(0, 0, 0, 0));

    transform.translate(0, 0);
    EXPECT_EQ(matrixChanged.count(), 1);
    expectNear(transform.sorbexInputMatrix(), QVector4D(1, 0, 0, 1));
    expectNear(transform.sorbexInputOffset(), QVector2D(0, 0));
}

TEST_F(TransformMatrix, MatrixAndOffsetComeBackThroughTheFramePlainAndInverted)
{
    struct Case {
        QVector4D matrix;
        QVector2D offset;
    };
    const Case cases[] = {
        {{1, 0, 0, 1}, {0.25f, -0.5f}},
        {{2, 0, 0, 0.5f}, {0, 0}},
        {{0, 1, -1, 0}, {0.1f, 0.2f}},                  // a quarter turn
        {{0.8f, 0.6f, -1.2f, 1.6f}, {-0.3f, 0.7f}},      // rotation with unequal scales
        {{1, 0.5f, 0, 1}, {0.5f, 0.5f}},                // shear
        {{-1, 0, 0, 1}, {0, 0}},                        // mirror
    };
    for (bool inverted : {false, true}) {
        transform.setInvertedTransformation(inverted);
        transform.setSorbexInputCenter(QVector2D(0.5f, 0.25f));
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (inverted ? "inverted " : "plain ") << c.matrix.x() << " "
                                            << c.matrix.y() << " " << c.matrix.z() << " " << c.matrix.w());
            transform.setSorbexInputMatrixAndOffset(c.matrix, c.offset);
            transform.translate(0, 0);
            expectNear(transform.sorbexInputMatrix(), c.matrix);
            expectNear(transform.sorbexInputOffset(), c.offset);
        }
    }
    // Inverting a frame whose sides have no area gives the identity input.
    transform.resetTransformation();
    transform.scaleAndOffset(0, 1, 0, 0);
    expectNear(transform.sorbexInputMatrix(), QVector4D(1, 0, 0, 1));
    expectNear(transform.sorbexInputOffset(), QVector2D(0, 0));
}

TEST_F(TransformMatrix, AQuarterTurnAboutTheCentreKeepsTheCentre)
{
    QSignalSpy u(&transform, &QQTransformMatrix::uChanged);
    transform.rotateAround(90, 200, 150);
    EXPECT_EQ(u.count(), 1);
    expectNear(transform.uVector(), QVector3D(0, 1, 0));
    expectNear(transform.vVector(), QVector3D(-1, 0, 0));
    expectNear(frameCentre(), QVector3D(0.5f, 0.5f, 0));
    // The input sees the turned frame: matrix columns U and V, offset its centre.
    expectNear(transform.sorbexInputMatrix(), QVector4D(0, 1, -1, 0));
    expectNear(transform.sorbexInputOffset(), QVector2D(0.5f, 0.5f));

    // About the frame's corner the corner stays.
    transform.resetTransformation();
    transform.rotateAround(-90, 0, 0);
    expectNear(transform.origin(), QVector3D(0, 0, 0));
    expectNear(transform.uVector(), QVector3D(0, -1, 0));
}

TEST_F(TransformMatrix, MakeSquareShrinksTheLongerSideAboutTheCentre)
{
    transform.scaleAndOffset(2, 1, 0, 0);
    const QVector3D oldU = transform.uVector();
    const QVector3D oldOrigin = transform.origin();
    const QVector3D centre = frameCentre();
    transform.makeSquare();
    expectNear(transform.uVector(), oldU / 2);
    expectNear(transform.vVector(), QVector3D(0, 1, 0));
    expectNear(transform.origin(), oldOrigin + oldU / 4);
    expectNear(frameCentre(), centre);

    // A frame without a side has no square: it stays finite and unchanged.
    transform.scaleAndOffset(0, 1, 0, 0);
    const QVector3D origin = transform.origin();
    transform.makeSquare();
    expectNear(transform.origin(), origin);
    EXPECT_TRUE(std::isfinite(transform.sorbexInputOffset().x()));
}

TEST_F(TransformMatrix, DisplayUnitsMapThroughTheTileSize)
{
    transform.translate(200, 250);
    expectNear(transform.origin(), QVector3D(1, 1, 0));
    transform.scaleAndOffset(1, 1, -100, 125);
    expectNear(transform.origin(), QVector3D(0.5f, 1.5f, 0));

    // The frame's local corners land at the tile's corner plus the UV point
    // scaled by the tile, whatever the pan.
    transform.resetTransformation();
    const QMatrix4x4 m = transform.displayMatrix();
    const QVector3D tileCorner(12 + 200 - 100, -7 + 150 - 125, 0);
    expectNear(m.map(QVector3D(0, 0, 0)), tileCorner);
    expectNear(m.map(QVector3D(400, 300, 0)), tileCorner + QVector3D(200, 250, 0));
    transform.translate(100, 0);
    expectNear(transform.displayMatrix().map(QVector3D(0, 0, 0)), tileCorner + QVector3D(100, 0, 0));
}

TEST_F(TransformMatrix, DisplayWritesSignalAsTheirOwnRulesSay)
{
    QSignalSpy area(&transform, &QQTransformMatrix::displayAreaSizeChanged);
    QSignalSpy pan(&transform, &QQTransformMatrix::displayPanChanged);
    QSignalSpy size(&transform, &QQTransformMatrix::textureDisplaySizeChanged);
    QSignalSpy centre(&transform, &QQTransformMatrix::sorbexInputCenterChanged);
    QSignalSpy inverted(&transform, &QQTransformMatrix::invertedTransformationChanged);
    QSignalSpy input(&transform, &QQTransformMatrix::sorbexInputMatrixChanged);
    for (int i = 0; i < 2; ++i) {
        transform.setDisplayAreaSize(QVector2D(640, 480));
        transform.setDisplayPan(QVector2D(1, 2));
        transform.setTextureDisplaySize(QVector2D(300, 300));
        transform.setSorbexInputCenter(QVector2D(0.5f, 0.5f));
        transform.setInvertedTransformation(true);
    }
    EXPECT_EQ(area.count(), 1);
    EXPECT_EQ(pan.count(), 2);
    EXPECT_EQ(size.count(), 2);
    EXPECT_EQ(centre.count(), 1);
    EXPECT_EQ(inverted.count(), 1);
    // Only the inversion recomputed the input; the view never moves the frame.
    EXPECT_EQ(input.count(), 1);
    expectNear(transform.origin(), QVector3D(0, 0, 0));
}

} // namespace
