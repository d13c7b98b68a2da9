// The part of the material viewport that does not depend on the renderer:
// the material's outputs (GPU surfaces by usage name, taken from a list model
// of surface views) and the environment map's path and rotation. GUI thread.
#pragma once

#include <QQuickItem>
#include <QString>
#include <QVariant>

namespace Tev::CrucGUI {

class QQSorbexBaseViewportPrivate;

class QQSorbexBaseViewport : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QVariant outputs READ outputs WRITE setOutputs NOTIFY outputsChanged)
    Q_PROPERTY(QString environmentMapPath READ environmentMapPath WRITE setEnvironmentMapPath
                   NOTIFY environmentMapPathChanged)
    Q_PROPERTY(float environmentRotation READ environmentRotation WRITE setEnvironmentRotation
                   NOTIFY environmentRotationChanged)
public:
    explicit QQSorbexBaseViewport(QQuickItem* parent = nullptr);
    ~QQSorbexBaseViewport() override;

    QVariant outputs() const;
    void setOutputs(const QVariant& outputs);
    QString environmentMapPath() const;
    void setEnvironmentMapPath(const QString& path);
    float environmentRotation() const;
    void setEnvironmentRotation(float rotation);

    // The stored form of a path written to `environmentMapPath`.
    static QString convertEnvironmentPath(const QString& text);

signals:
    void outputsChanged();
    void environmentRotationChanged();
    void environmentMapPathChanged();

protected:
    // Takes ownership of a private part built by a subclass.
    QQSorbexBaseViewport(QQSorbexBaseViewportPrivate* d, QQuickItem* parent);

    QQSorbexBaseViewportPrivate* d_base;
};

} // namespace Tev::CrucGUI
