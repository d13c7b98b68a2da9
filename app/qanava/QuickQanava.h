// Our node-graph view kit for QML: the modules "QuickContainers" 1.0 and
// "QuickQanava" 2.0 (QML files under ":/qanava") and the default node, edge
// and group styles, published on an engine. Main thread only.
#pragma once

#include <QColor>
#include <QObject>
#include <QString>

class QQmlEngine;

namespace Tev::CrucGUI {

// The look of one kind of graph element; the three defaults are shared.
class GraphStyle : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QColor backColor READ backColor WRITE setBackColor NOTIFY styleModified)
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor NOTIFY styleModified)
    Q_PROPERTY(qreal borderWidth READ borderWidth WRITE setBorderWidth NOTIFY styleModified)
    Q_PROPERTY(qreal backRadius READ backRadius WRITE setBackRadius NOTIFY styleModified)
public:
    GraphStyle(const QString& name, QObject* parent = nullptr);
    ~GraphStyle() override;

    QString name() const { return m_name; }
    QColor backColor() const { return m_backColor; }
    void setBackColor(const QColor& color);
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor& color);
    qreal borderWidth() const { return m_borderWidth; }
    void setBorderWidth(qreal width);
    qreal backRadius() const { return m_backRadius; }
    void setBackRadius(qreal radius);

signals:
    void styleModified();

private:
    QString m_name;
    QColor m_backColor;
    QColor m_borderColor;
    qreal m_borderWidth = 1.0;
    qreal m_backRadius = 4.0;
};

namespace QuickQanava {

// Registers the kit's types once per process, then publishes the default
// styles as "defaultNodeStyle", "defaultEdgeStyle" and "defaultGroupStyle" on
// the engine's root context (owned by the engine).
void initialize(QQmlEngine* engine);

} // namespace QuickQanava
} // namespace Tev::CrucGUI
