// The foreground and background brushes that painting tools use on an image,
// each change announced by a signal. GUI thread.
#pragma once

#include <QBrush>
#include <QObject>

namespace Tev::Graphics {

class ImageEditProperties : public QObject {
    Q_OBJECT
    Q_PROPERTY(QBrush foreground READ foreground WRITE setForegroundColor NOTIFY foregroundColorChanged)
    Q_PROPERTY(QBrush background READ background WRITE setBackgroundColor NOTIFY backgroundColorChanged)
public:
    explicit ImageEditProperties(QObject* parent = nullptr);

    QBrush foreground() const { return m_foreground; }
    QBrush background() const { return m_background; }

signals:
    void foregroundColorChanged(QBrush color);
    void backgroundColorChanged(QBrush color);

public slots:
    void setForegroundColor(QBrush color);
    void setBackgroundColor(QBrush color);

private:
    QBrush m_foreground{Qt::black, Qt::SolidPattern};
    QBrush m_background{Qt::white, Qt::SolidPattern};
};

} // namespace Tev::Graphics
