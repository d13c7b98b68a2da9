/*
 * Combines painter paths into one stored region and reports the old and new region after every
 * call, clearing included.
 */
#include "graphics/ImageSelection.h"

namespace Tev::Graphics {

ImageSelection::ImageSelection(QObject* parent)
    : QObject(parent)
{
}

void ImageSelection::clear() { select(QPainterPath(), SelectionClear); }

void ImageSelection::selectNone() { clear(); }

void ImageSelection::select(const QPainterPath& path, int mode)
{
    // Copied before the clear below, or listeners would get an empty previous region.
    const QPainterPath previous = m_selection;
    if (mode & SelectionClear)
        m_selection = QPainterPath();
    // Clear with Add (3) leaves just `path`; an empty path skips the combining.
    if (!path.isEmpty()) {
        if (mode & SelectionAdd)
            m_selection = m_selection.united(path);
        else if (mode & SelectionSubtract)
            m_selection = m_selection.subtracted(path);
        else if (mode & SelectionToggle)
            m_selection = m_selection.united(path).subtracted(m_selection.intersected(path));
        else if (mode & SelectionIntersect)
            m_selection = m_selection.intersected(path);
    }
    emit selectionChanged(previous, m_selection);
}

} // namespace Tev::Graphics
