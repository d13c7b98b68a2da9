/*
 * Keeps a frame in UV space, a corner and two side vectors, as the state from which the display
 * matrix and the graph input are derived. Interactive edits change the frame, announce it, then
 * recompute the display matrix and last the graph input. Loading a matrix and offset runs the same
 * conversion backwards and publishes no graph input. The display sizes serve as divisors when
 * display units are turned into UV units, so they have to be set and non-zero before such edits.
 */
#include "viewer2d/QQTransformMatrix.h"

#include "graphics/Geometry.h"

#include <QObject>
#include <QtQml>

#include <algorithm>

namespace Tev::CrucGUI {

namespace {

// The 2D affine map p -> M p + o, M with columns u and v.
struct Affine {
    QVector2D u;
    QVector2D v;
    QVector2D o;
};

// The inverse map; the identity when M is singular.
Affine inverted(const Affine& map)
{
    // Worked out in double to limit rounding. Only an exact zero counts as singular; a nearly flat
    // map gives very large values.
    const double det = double(map.u.x()) * map.v.y() - double(map.v.x()) * map.u.y();
    if (det == 0.0)
        return {QVector2D(1.f, 0.f), QVector2D(0.f, 1.f), QVector2D(0.f, 0.f)};
    const QVector2D u(float(map.v.y() / det), float(-map.u.y() / det));
    const QVector2D v(float(-map.v.x() / det), float(map.u.x() / det));
    // From q = M p + o follows p = M⁻¹ q - M⁻¹ o. With M = diag(2, 4) and o = (1, 2) the inverse
    // is diag(0.5, 0.25) with offset (-0.5, -0.5).
    const QVector2D o = -(u * map.o.x() + v * map.o.y());
    return {u, v, o};
}

} // namespace

class QQTransformMatrixPrivate : public QObject {
public:
    explicit QQTransformMatrixPrivate(QQTransformMatrix* item)
        : item(item)
    {
    }

    // Maps the gizmo's local coordinates, 0 to w and 0 to h, onto the frame as displayed, with the
    // texture centred in the area and shifted by the pan. With w 400, tw 200, u.x 0.5, origin.x
    // 0.25 and no pan, the x factor is 0.25 and the shift 150, so local 0 to 400 lands on 150 to
    // 250.
    void updateDisplayMatrix()
    {
        const float tw = textureDisplaySize.x();
        const float th = textureDisplaySize.y();
        const float w = displayAreaSize.x();
        const float h = displayAreaSize.y();
        QMatrix4x4 m;
        m.setColumn(0, QVector4D(tw * u.x() / w, th * u.y() / w, 0.f, 0.f));
        m.setColumn(1, QVector4D(tw * v.x() / h, th * v.y() / h, 0.f, 0.f));
        m.setColumn(2, QVector4D(0.f, 0.f, 1.f, 0.f));
        m.setColumn(3, QVector4D(displayPan.x() + w / 2 - tw / 2 + origin.x() * tw,
                                 displayPan.y() + h / 2 - th / 2 + origin.y() * th, 0.f, 1.f));
        displayMatrix = m;
        emit item->displayMatrixChanged();
    }

    void updateGraphInput()
    {
        // The graph's offset is the frame's centre measured from the input centre: the unit frame
        // with input centre (0.5, 0.5) gives offset (0, 0).
        const QVector3D centre = origin + u / 2 + v / 2 - QVector3D(inputCenter, 0.f);
        Affine map{u.toVector2D(), v.toVector2D(), centre.toVector2D()};
        if (invertedTransformation)
            map = inverted(map);
        inputMatrix = QVector4D(map.u.x(), map.u.y(), map.v.x(), map.v.y());
        inputOffset = map.o;
        emit item->sorbexInputMatrixChanged();
        emit item->sorbexInputOffsetChanged();
        // The matrix is not recomputed here; callers run updateDisplayMatrix beforehand.
        emit item->displayMatrixChanged();
    }

    // Back to the unit square. Origin and side signals are left to the caller, through
    // frameChanged.
    void resetFrame()
    {
        origin = QVector3D(0.f, 0.f, 0.f);
        u = QVector3D(1.f, 0.f, 0.f);
        v = QVector3D(0.f, 1.f, 0.f);
        updateDisplayMatrix();
    }

    void frameChanged()
    {
        emit item->originChanged();
        emit item->uChanged();
        emit item->vChanged();
    }

    QQTransformMatrix* item;
    bool invertedTransformation = false;
    QVector3D origin{0.f, 0.f, 0.f};
    QVector3D u{1.f, 0.f, 0.f};
    QVector3D v{0.f, 1.f, 0.f};
    QMatrix4x4 displayMatrix;
    // Stays zero, not identity, until updateGraphInput first runs.
    QVector4D inputMatrix{0.f, 0.f, 0.f, 0.f};
    QVector2D inputOffset{0.f, 0.f};
    QVector2D inputCenter{0.f, 0.f};
    QVector2D textureDisplaySize{0.f, 0.f};
    QVector2D displayPan{0.f, 0.f};
    QVector2D displayAreaSize{0.f, 0.f};
};

QQTransformMatrix::QQTransformMatrix(QQuickItem* parent)
    : QQuickItem(parent)
    , d(new QQTransformMatrixPrivate(this))
{
    d->resetFrame();
}

QQTransformMatrix::~QQTransformMatrix()
{
    delete d;
}

void QQTransformMatrix::registerQmlType()
{
    qmlRegisterType<QQTransformMatrix>("QQCrucivel", 1, 0, "QQTransformMatrix");
}

bool QQTransformMatrix::invertedTransformation() const
{
    return d->invertedTransformation;
}

// The frame stays where it is; only the published matrix and offset switch between the map and its
// inverse.
void QQTransformMatrix::setInvertedTransformation(bool inverted)
{
    if (inverted == d->invertedTransformation)
        return;
    d->invertedTransformation = inverted;
    emit invertedTransformationChanged();
    d->updateDisplayMatrix();
    d->updateGraphInput();
}

QVector3D QQTransformMatrix::origin() const
{
    return d->origin;
}

QVector3D QQTransformMatrix::uVector() const
{
    return d->u;
}

QVector3D QQTransformMatrix::vVector() const
{
    return d->v;
}

QVector4D QQTransformMatrix::sorbexInputMatrix() const
{
    return d->inputMatrix;
}

QVector2D QQTransformMatrix::sorbexInputOffset() const
{
    return d->inputOffset;
}

QVector2D QQTransformMatrix::sorbexInputCenter() const
{
    return d->inputCenter;
}

// Only stores the centre: neither frame nor published offset is recomputed, so set it before
// calling setSorbexInputMatrixAndOffset.
void QQTransformMatrix::setSorbexInputCenter(const QVector2D& center)
{
    const bool changed = center != d->inputCenter;
    d->inputCenter = center;
    if (changed)
        emit sorbexInputCenterChanged();
}

QVector2D QQTransformMatrix::textureDisplaySize() const
{
    return d->textureDisplaySize;
}

void QQTransformMatrix::setTextureDisplaySize(const QVector2D& size)
{
    d->textureDisplaySize = size;
    // Recomputed before the signal, so that handlers already read the new matrix.
    d->updateDisplayMatrix();
    emit textureDisplaySizeChanged();
}

QVector2D QQTransformMatrix::displayAreaSize() const
{
    return d->displayAreaSize;
}

void QQTransformMatrix::setDisplayAreaSize(const QVector2D& size)
{
    if (size == d->displayAreaSize)
        return;
    d->displayAreaSize = size;
    d->updateDisplayMatrix();
    emit displayAreaSizeChanged();
}

QVector2D QQTransformMatrix::displayPan() const
{
    return d->displayPan;
}

void QQTransformMatrix::setDisplayPan(const QVector2D& pan)
{
    d->displayPan = pan;
    d->updateDisplayMatrix();
    emit displayPanChanged();
}

QMatrix4x4 QQTransformMatrix::displayMatrix() const
{
    return d->displayMatrix;
}

void QQTransformMatrix::setSorbexInputMatrixAndOffset(const QVector4D& matrix, const QVector2D& offset)
{
    d->resetFrame();
    Affine map{QVector2D(matrix.x(), matrix.y()), QVector2D(matrix.z(), matrix.w()), offset};
    if (d->invertedTransformation)
        map = inverted(map);
    d->u = QVector3D(map.u, 0.f);
    d->v = QVector3D(map.v, 0.f);
    // Solves updateGraphInput's centre formula for the corner. Sides of 0.5, offset (0.1, 0) and
    // input centre (0.5, 0.5) give origin (0.35, 0.25).
    d->origin = QVector3D(map.o, 0.f) - d->u / 2 - d->v / 2 + QVector3D(d->inputCenter, 0.f);
    d->frameChanged();
    d->updateDisplayMatrix();
}

void QQTransformMatrix::resetTransformation()
{
    d->resetFrame();
    d->frameChanged();
    d->updateGraphInput();
}

void QQTransformMatrix::rotateAround(float angle, float x, float y)
{
    const float radians = angle * 0.017453292f;
    const QVector3D axis(0.f, 0.f, 1.f);
    // Dividing by the area size gives fractions of the two sides, so half of W and H is the
    // frame's centre. The pivot is taken before the origin and sides it depends on are turned.
    const QVector3D pivot = d->origin + (x / d->displayAreaSize.x()) * d->u + (y / d->displayAreaSize.y()) * d->v;
    Tev::Geometry::rotateAroundAxis(d->origin, double(radians), pivot, axis, d->origin);
    // The sides are directions, so they turn about the axis without a pivot.
    Tev::Geometry::rotateVectorAroundAxis(d->u, double(radians), axis, d->u);
    Tev::Geometry::rotateVectorAroundAxis(d->v, double(radians), axis, d->v);
    d->frameChanged();
    d->updateDisplayMatrix();
    d->updateGraphInput();
}

void QQTransformMatrix::translate(float x, float y)
{
    // Display units to UV: 50 across a texture shown 200 wide moves the origin by 0.25.
    d->origin += QVector3D(x / d->textureDisplaySize.x(), y / d->textureDisplaySize.y(), 0.f);
    emit originChanged();
    d->updateDisplayMatrix();
    d->updateGraphInput();
}

// Scales the current sides with the corner fixed, then shifts the corner by (tx, ty) display
// units. To double a side of 0.5 about its centre on a texture shown 200 wide, pass sx 2 and tx
// -50.
void QQTransformMatrix::scaleAndOffset(float sx, float sy, float tx, float ty)
{
    d->u *= sx;
    d->v *= sy;
    d->origin += QVector3D(tx / d->textureDisplaySize.x(), ty / d->textureDisplaySize.y(), 0.f);
    d->frameChanged();
    d->updateDisplayMatrix();
    d->updateGraphInput();
}

void QQTransformMatrix::makeSquare()
{
    const float a = d->u.length();
    const float b = d->v.length();
    const float m = std::min(a, b);
    // A side of no length has no square; dividing by it would write NaN
    // into the graph input.
    if (m <= 0.f)
        return;
    // Has to run while u and v still have their old lengths: each side moves the corner by half of
    // what it loses. Sides 0.8 and 0.4 give m / a = 0.5, so the corner moves 0.2 along u and the
    // centre stays at 0.4.
    d->origin += 0.5f * (1.f - m / a) * d->u + 0.5f * (1.f - m / b) * d->v;
    d->u *= m / a;
    d->v *= m / b;
    d->frameChanged();
    d->updateDisplayMatrix();
    d->updateGraphInput();
}

} // namespace Tev::CrucGUI
