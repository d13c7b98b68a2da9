/*
 * Registers the style type with QML and gives an engine its three default styles. Registration is
 * global to the process and happens once, while the styles are made anew for the engine passed in.
 * QML reads them as context properties and follows changes through the one signal that all
 * writable properties share.
 */
#include "qanava/QuickQanava.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml>

// The resource initialiser must be called outside any namespace.
static void initQanavaResources()
{
    Q_INIT_RESOURCE(qanava);
}

namespace Tev::CrucGUI {

GraphStyle::GraphStyle(const QString& name, QObject* parent)
    : QObject(parent), m_name(name), m_backColor(Qt::white), m_borderColor(Qt::black)
{
}

GraphStyle::~GraphStyle() = default;

void GraphStyle::setBackColor(const QColor& color)
{
    // Assigning the present value emits nothing, which spares every binding on the style a
    // needless update.
    if (color == m_backColor)
        return;
    m_backColor = color;
    emit styleModified();
}

void GraphStyle::setBorderColor(const QColor& color)
{
    if (color == m_borderColor)
        return;
    m_borderColor = color;
    emit styleModified();
}

void GraphStyle::setBorderWidth(qreal width)
{
    if (qFuzzyCompare(width, m_borderWidth))
        return;
    m_borderWidth = width;
    emit styleModified();
}

void GraphStyle::setBackRadius(qreal radius)
{
    // The comparison is relative: going from 4.0 to 0.0, or from 0.0 to any other value, counts as
    // a change.
    if (qFuzzyCompare(radius, m_backRadius))
        return;
    m_backRadius = radius;
    emit styleModified();
}

namespace QuickQanava {

void initialize(QQmlEngine* engine)
{
    // The static's initialiser runs on the first call only, even if that call passes a null
    // engine.
    static const bool registered = [] {
        initQanavaResources();
        qmlRegisterUncreatableType<GraphStyle>("QuickQanava", 2, 0, "Style",
                                               QStringLiteral("Styles are published by the graph kit"));
        return true;
    }();
    Q_UNUSED(registered);
    if (!engine)
        return;
    // The engine as parent deletes the styles along with itself.
    auto* nodeStyle = new GraphStyle(QStringLiteral("Default Node"), engine);
    auto* edgeStyle = new GraphStyle(QStringLiteral("Default Edge"), engine);
    edgeStyle->setBackRadius(0.0);
    auto* groupStyle = new GraphStyle(QStringLiteral("Default Group"), engine);
    groupStyle->setBackColor(QColor(QStringLiteral("#e0e0e0")));
    engine->rootContext()->setContextProperty(QStringLiteral("defaultNodeStyle"), nodeStyle);
    engine->rootContext()->setContextProperty(QStringLiteral("defaultEdgeStyle"), edgeStyle);
    engine->rootContext()->setContextProperty(QStringLiteral("defaultGroupStyle"), groupStyle);
}

} // namespace QuickQanava
} // namespace Tev::CrucGUI
