/*
 * Holds two brushes and signals a change only when the new brush differs.
 */
#include "graphics/ImageEditProperties.h"

namespace Tev::Graphics {

ImageEditProperties::ImageEditProperties(QObject* parent)
    : QObject(parent)
{
}

void ImageEditProperties::setForegroundColor(QBrush color)
{
    // Stopping here keeps two objects that set each other's brush from looping.
    if (color == m_foreground)
        return;
    m_foreground = color;
    emit foregroundColorChanged(m_foreground);
}

void ImageEditProperties::setBackgroundColor(QBrush color)
{
    if (color == m_background)
        return;
    m_background = color;
    emit backgroundColorChanged(m_background);
}

} // namespace Tev::Graphics
