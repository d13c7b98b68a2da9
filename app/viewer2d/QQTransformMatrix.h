// The frame of a transformation input edited on the 2D view: a rectangle kept
// in texture (UV) space as a corner and two side vectors, converted to the
// graph input's 2 x 2 matrix and offset and back, and placed on screen by a
// display matrix for the gizmo. Draws nothing. GUI thread.
#pragma once

#include <QMatrix4x4>
#include <QQuickItem>
#include <QVector2D>
#include <QVector3D>
#include <QVector4D>

namespace Tev::CrucGUI {

class QQTransformMatrixPrivate;

class QQTransformMatrix : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(bool invertedTransformation READ invertedTransformation WRITE setInvertedTransformation
                   NOTIFY invertedTransformationChanged)
    Q_PROPERTY(QVector3D origin READ origin NOTIFY originChanged)
    Q_PROPERTY(QVector3D uVector READ uVector NOTIFY uChanged)
    Q_PROPERTY(QVector3D vVector READ vVector NOTIFY vChanged)
    Q_PROPERTY(QVector4D sorbexInputMatrix READ sorbexInputMatrix NOTIFY sorbexInputMatrixChanged)
    Q_PROPERTY(QVector2D sorbexInputOffset READ sorbexInputOffset NOTIFY sorbexInputOffsetChanged)
    Q_PROPERTY(QVector2D sorbexInputCenter READ sorbexInputCenter WRITE setSorbexInputCenter
                   NOTIFY sorbexInputCenterChanged)
    Q_PROPERTY(QVector2D textureDisplaySize READ textureDisplaySize WRITE setTextureDisplaySize
                   NOTIFY textureDisplaySizeChanged)
    Q_PROPERTY(QVector2D displayAreaSize READ displayAreaSize WRITE setDisplayAreaSize NOTIFY displayAreaSizeChanged)
    Q_PROPERTY(QVector2D displayPan READ displayPan WRITE setDisplayPan NOTIFY displayPanChanged)
    Q_PROPERTY(QMatrix4x4 displayMatrix READ displayMatrix NOTIFY displayMatrixChanged)
public:
    explicit QQTransformMatrix(QQuickItem* parent = nullptr);
    ~QQTransformMatrix() override;

    // Registers "QQTransformMatrix" of "QQCrucivel" 1.0.
    static void registerQmlType();

    bool invertedTransformation() const;
    void setInvertedTransformation(bool inverted);
    QVector3D origin() const;
    QVector3D uVector() const;
    QVector3D vVector() const;
    QVector4D sorbexInputMatrix() const;
    QVector2D sorbexInputOffset() const;
    QVector2D sorbexInputCenter() const;
    void setSorbexInputCenter(const QVector2D& center);
    QVector2D textureDisplaySize() const;
    void setTextureDisplaySize(const QVector2D& size);
    QVector2D displayAreaSize() const;
    void setDisplayAreaSize(const QVector2D& size);
    QVector2D displayPan() const;
    void setDisplayPan(const QVector2D& pan);
    QMatrix4x4 displayMatrix() const;

    // The input's matrix (x, y the first column, z, w the second) and offset.
    // Places the frame; the graph-input properties keep their values.
    Q_INVOKABLE void setSorbexInputMatrixAndOffset(const QVector4D& matrix, const QVector2D& offset);
    Q_INVOKABLE void resetTransformation();
    // Degrees, about a point in the frame's local coordinates (0 to W, 0 to H).
    Q_INVOKABLE void rotateAround(float angle, float x, float y);
    // A displacement in display units.
    Q_INVOKABLE void translate(float x, float y);
    Q_INVOKABLE void scaleAndOffset(float sx, float sy, float tx, float ty);
    // Shrinks the longer side to the shorter about the frame's centre.
    Q_INVOKABLE void makeSquare();

signals:
    void sorbexInputMatrixChanged();
    void sorbexInputOffsetChanged();
    void sorbexInputCenterChanged();
    void originChanged();
    void uChanged();
    void vChanged();
    void textureDisplaySizeChanged();
    void displayPanChanged();
    void displayAreaSizeChanged();
    void invertedTransformationChanged();
    void displayMatrixChanged();

private:
    QQTransformMatrixPrivate* d;
};

} // namespace Tev::CrucGUI
